#pragma once

class QMdiArea;

namespace ui
{
class WindowContext;
}

// The designer's form list ("Browse Form Format Records"), the form record and the form-type list.
void BrowseForm(ui::WindowContext &context);
void UpdateForm(ui::WindowContext &context);
void Valid_FormType(ui::WindowContext &context);

// Opens the form list on a context of its own inside the frame's area.
void startFormList(QMdiArea *area);
