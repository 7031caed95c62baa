// The actions of the signals changed, and the note of which they are.
#include "common/signals.hpp"

namespace {

sigset_t& changed()
{
    static sigset_t signals = [] {
        sigset_t none;
        ::sigemptyset(&none);
        return none;
    }();
    return signals;
}

} // namespace

void setSignalAction(int signal, void (*action)(int))
{
    ::signal(signal, action);
    if (action == SIG_DFL)
        ::sigdelset(&changed(), signal);
    else
        ::sigaddset(&changed(), signal);
}

sigset_t changedSignals()
{
    return changed();
}
