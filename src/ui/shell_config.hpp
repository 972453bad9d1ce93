// The compiled-in shell configuration: the one window, the embedded page, the default icon and the
// page's rights. Built once at start-up and handed to the shell; nothing in it is read at run time.
#pragma once

#include "platform/shell/context.hpp"

namespace varno::ui {

shell::ShellContext build_app_context();

// The launcher's flame glyph as a square RGBA image, drawn here rather than loaded so that the
// window icon cannot go missing.
shell::Icon draw_flame_icon(int size);

} // namespace varno::ui
