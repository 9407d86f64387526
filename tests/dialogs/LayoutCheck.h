#pragma once

#include <string>
#include <vector>

class wxWindow;

// What is wrong with a laid-out window tree: a shown child that reaches outside its
// parent's client area, two shown siblings that overlap, or a static text whose
// label does not fit its size (texts that shorten themselves with an ellipsis
// excepted). Empty when the layout holds.
std::vector<std::string> LayoutProblems(wxWindow* top);
