#pragma once

// The program: the application object, its texts, the document controller and the first
// windows. Nothing is read from the settings at start-up.

namespace kolvane {

int runApplication(int argc, char* argv[]);

} // namespace kolvane
