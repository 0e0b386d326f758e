/*
 * Attaches this page-less navigator to the router for every app route, and detaches it on
 * destruction so the router is not left pointing at it.
 */
#include "support/TestNavigator.h"

#include "shell/Router.h"

namespace kivo::test {

TestNavigator::TestNavigator(Router& router)
    : router_(router) {
    router_.attach(this, {"/fullapp", "/login", "/register", "/forgotpassword", "/", "/notification", "/buy",
                          "/errorpage"});
}

TestNavigator::~TestNavigator() {
    router_.detach(this);
}

} // namespace kivo::test
