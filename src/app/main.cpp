#include "shell/Startup.h"

int main(int argc, char** argv) { return kivo::runClient(argc, argv); }
