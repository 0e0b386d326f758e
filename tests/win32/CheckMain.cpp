/*
 * Runs every registered case and returns 0 when all pass, otherwise 1.
 */
#include "Check.h"

int main() {
    return kivo::test::runAll();
}
