// The welcome bulletins of a connection's first run, and the exempt list.
#include "bulletins.hpp"

void showWelcomeBulletins(const CallArgs&) {}
