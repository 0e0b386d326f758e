#pragma once

// The hosted support chat: the configured chat page with the installation's website id, and for a
// signed-in user the e-mail and the platform as the nickname.

#include <QString>
#include <optional>

namespace kivo {

struct InstallSettings;

// The chat page's address. The e-mail goes in as a query value, encoded: it comes from the
// backend and must not be able to add items of its own.
QString supportChatUrl(const InstallSettings& settings, const std::optional<QString>& email);

} // namespace kivo
