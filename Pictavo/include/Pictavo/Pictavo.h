#pragma once
// Renders styled vector paths into a one-page PDF.
#include "Pictavo/DrawService.h"
#include "Pictavo/Renderers.h"
#include "Pictavo/Style.h"
