#pragma once

// What the store's pages reach outside their folder.

namespace kivo {

class MainFrameController;
class Router;

// Opens the purchase page ("/buy"); nothing when it is already on top.
void openPurchasePage(Router& router);
// Closes routes until "/fullapp" is on top. Nothing when no "/fullapp" is left below (the routes
// were replaced meanwhile, as by a sign-out): the navigator is never emptied looking for it.
void backToMainFrame(Router& router);
// The main frame's tab switch (0 home, 1 nodes, 2 plans, 3 profile); nothing without a main frame.
void switchMainFrameTab(MainFrameController* frame, int tab);

} // namespace kivo
