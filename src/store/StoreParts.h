#pragma once

namespace kivo {

class ApiClient;
class AppServices;
class HomeFlags;
class MainFrameStart;
class RefreshScheduler;
class SupportChat;
struct AppControllers;
struct AppParts;

// What the store's pages and flows are built with: the app-wide controllers, the shell's services,
// the API client, the scheduler, the support chat and the app-wide flags. The
// composition root hands them in; a test builds them from real objects. `frame` is the tab frame's
// start, for its tab switch (none where no frame runs).
struct StoreParts {
    const AppControllers& controllers;
    AppServices& services;
    ApiClient& api;
    RefreshScheduler& scheduler;
    SupportChat& supportChat;
    HomeFlags& home;
    MainFrameStart* frame;

    static StoreParts from(const AppParts& parts);
};

} // namespace kivo
