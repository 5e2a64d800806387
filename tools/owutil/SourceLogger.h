// The message file the tool's event sources are registered with (the tool logs through the
// library's LumoException::SourceEventLogger).
#pragma once

#include "Cli.h"
#include "owutils/Application.h"
#include "owutils/EventLogger.h"
#include "owutils/LmResources.h"

namespace owutil {

// The engine resource module of the user's language, whose message table formats the records
// of the ids it holds.
inline Lumo::String EngineMessageFile() {
  HINSTANCE module = nullptr;
  CString name;
  if (!LoadResourceModule(CString(u"EngineRes"), &module, name))
    throw Failure("no message file: the engine resource module could not be loaded");
  return Lumo::String(Application::GetModulePath(module).str());
}

}  // namespace owutil
