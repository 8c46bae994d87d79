#pragma once
// The service reaching up into a form, and a widget below the forms.
#include "ui/frm_demo.h"
#include <QWidget>
#include "dicom/viewer.h"
