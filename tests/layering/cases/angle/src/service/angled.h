#pragma once
#include <ui/frm_demo.h>
#include <service/own.h>
#include <string>
