#pragma once

namespace kivo {
int runClient(int argc, char** argv);
}
