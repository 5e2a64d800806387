// The named-object registry: a process-wide table from a name to an untyped pointer, through
// which the library and its client programs publish shared objects without linking to each
// other's globals.
//
// The library registers its default event logger as "LM_EVENT_HANDLER" when it is loaded. The
// library's reports travel two roads:
// - the exported functions that catch a failure (LoadResourceModule, LmCrashReportingInit,
//   LmCrashReportingAddProperty, IsWow64), AccessViolationFilter, and the warnings of resource
//   loading and crash reporting go to the logger registered here as "LM_EVENT_HANDLER";
// - everything reported through LumoException::Exception::Report, which includes the file
//   operations of CEncrypt (EncryptFile, DecryptFile, DigestFile) and the unexpected-failure
//   blocks of every unit, goes to the installed logger (EventLogger::GetInstalledLogger).
// Registering a logger of one's own here takes the first road only:
//
//   LmObjectAdd(u"LM_EVENT_HANDLER", static_cast<LumoException::EventLogger*>(&myLogger));
//   auto* logger = static_cast<LumoException::EventLogger*>(LmObjectGet(u"LM_EVENT_HANDLER"));
//
// LumoException::TakeOverReports (owutils/EventLogger.h) takes both for a scope. The entry holds
// an EventLogger*: convert a derived logger's address to it before registering it.
//
// Names are compared code unit by code unit, with regard to case. The table never owns, copies
// or destroys the objects: keeping a registered object alive while others may use it is the
// registering party's duty. All three calls may be made from any thread; they are serialised by
// one re-entrant lock.
#pragma once

#include "owutils/Export.h"

// Registers `object` (null allowed) under `name`, replacing what was registered there. False,
// and nothing registered, for a null or empty name.
OWUTILS_API bool LmObjectAdd(const char16_t* name, void* object);
// Removes `name`. False for a null or empty name and for a name that is not registered.
OWUTILS_API bool LmObjectDel(const char16_t* name);
// The pointer registered under `name`; null for a null, empty or unknown name.
OWUTILS_API void* LmObjectGet(const char16_t* name);
