#include "views/UpdateView.h"

UpdateView::UpdateView(QQuickItem *parent) : BaseView(parent) { }

UpdateView::~UpdateView() = default;
