// Runs many probe commands from one started process, each in a child forked
// from a process that has done nothing yet but start.
//
// Starting the sanitized probe costs far more than most commands it runs
// (loading and registering the instrumented globals, and the leak check's
// scan of them at exit); a golden file runs hundreds of commands. A forked
// child begins in the state a fresh start would give it, runs one command
// and exits through the usual path, leak check included, so each command
// still sees a process of its own.
//
// Protocol, on the server's stdin and stdout (pipes from the runner):
//   request:  <stdout file>\0<argument count>\0<argument>\0...   (NUL-ended
//             texts; the count in decimal)
//   reply:    <status>\n   the command's exit code, or 128 + the signal that
//             ended it
// The child writes its stdout to the named file and inherits stderr; its
// stdin is /dev/null. End of input ends the server.
#pragma once

namespace probe {

// The command line's own entry point: dispatches argv as `probe` would.
int RunCommandLine(int argc, char** argv);

// Serves requests until its input ends; returns the server's exit code.
int ServeForkedRuns(const char* program);

}  // namespace probe
