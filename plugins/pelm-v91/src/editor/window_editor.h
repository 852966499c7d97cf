// The plug-in's editor object for the framework's "clap.gui" adapter: the editor state behind
// its lock, the shared handles, and (on Windows) the window that runs editor_update in every
// frame of the window shell.
#pragma once

#include <memory>
#include <string_view>

#include "framework/src/editor.h"
#include "plugins/pelm-v91/src/lib/editor_shared.h"

namespace plugin {

// Null where the plug-in has no window system to open an editor in.
std::unique_ptr<fw::Editor> make_editor(EditorShared shared);

// Opens a web address in the system's browser (the about box's link).
void open_web_link(std::string_view url);

}  // namespace plugin
