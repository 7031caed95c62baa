// The actions of the signals that the programs and the tools change: set here, and only here, so
// that a program that a tool starts is given back the default action of each signal changed, and
// of no other (a signal left alone keeps what this process was given, as an exec keeps it).
#pragma once

#include <csignal>

// Sets the action of the signal (SIG_IGN, SIG_DFL or a handler) and notes whether it now differs
// from the default.
void setSignalAction(int signal, void (*action)(int));

// The signals that setSignalAction left ignored or handled.
sigset_t changedSignals();
