#pragma once

// The accessible interface of the application's Qt Quick items, as screen readers and the UI
// tests see them. Qt's own interface reports a disabled control as enabled and gives an item's
// position and size in its own units, whereas Root draws every view scaled by its design unit:
// ours reports the disabled state and the rectangle as drawn, and keeps everything else.
namespace AccessibleItems {
// Puts our interface before Qt's for every accessible item. Safe to call more than once: the
// latest call wins over factories installed since (Qt Quick installs its own when it loads).
void install();
} // namespace AccessibleItems
