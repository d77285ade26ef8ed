#include "report/preview/kivReport.Preview.View.h"
#include <gtest/gtest.h>
