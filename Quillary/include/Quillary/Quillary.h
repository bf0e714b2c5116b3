#pragma once
// Drawing code for styled vector shapes.
#include "Quillary/CodeGeneratorService.h"
#include "Quillary/Style.h"
