/*
 * Stores the row's label and state, signalling only when the stored value changes.
 */
#include "views/renderers/DropDownListRow.h"

void DropDownListRow::setLabel(const QString &label)
{
    if (_label == label)
        return;
    _label = label;
    emit labelChanged();
}

void DropDownListRow::setRowState(const QString &state)
{
    const QString known = state == STATE_HOVERED || state == STATE_SELECTED ? state : STATE_NORMAL;
    // Compared after the mapping, so going from "normal" to an unknown state signals nothing.
    if (_rowState == known)
        return;
    _rowState = known;
    emit rowStateChanged();
}
