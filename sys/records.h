#pragma once

namespace abc
{
class Context;
}

namespace ui
{
class WindowContext;
}

namespace kmsys
{

// The record buffers and managers of a window context: the ones already attached to it, or a set
// of the dictionary's made for it now.
abc::Context &records(ui::WindowContext &context);

} // namespace kmsys
