#pragma once
// The reason phrases live in base/, where the Windows web view can use them too.

#include "base/status_reason.h"
