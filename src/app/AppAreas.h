#pragma once

namespace kivo {

// Joins the home tab's presses to the areas that serve them (the profile area's support chat, the
// store's traffic-reset order), and the upgrade dialog's support chat, for the hooks still empty. The composition root calls it after the
// areas are installed, before the start-up runs; the tests of these joins call it too.
void joinHomeToAreas();

} // namespace kivo
