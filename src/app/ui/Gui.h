#pragma once

namespace qor {

class Process;

// The program with its frame; needs a display.
int runGui(int argc, char** argv, Process& process);

}  // namespace qor
