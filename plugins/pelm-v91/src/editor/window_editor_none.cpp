/*
 * Outside Windows there is no editor: make_editor returns null and links do nothing.
 */
#include "plugins/pelm-v91/src/editor/window_editor.h"

#ifndef _WIN32
namespace plugin {

std::unique_ptr<fw::Editor> make_editor(EditorShared) { return nullptr; }

void open_web_link(std::string_view) {}

}  // namespace plugin
#endif
