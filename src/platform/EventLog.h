// Platform service: the event log (public: owutils/EventLog.h).
#pragma once

#include "owutils/EventLog.h"
