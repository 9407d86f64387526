/*
 * Walks a wxWidgets window tree and collects a line of text for each layout fault. LayoutProblems
 * starts at the given window; Check judges the shown children of one parent and calls itself for
 * each of them, while Name and Describe word the entries. Every level appends to the same vector,
 * so the faults of a parent and of its descendants end up in one list.
 */
#include "LayoutCheck.h"

#include <wx/dcclient.h>
#include <wx/stattext.h>
#include <wx/window.h>

namespace {

std::string Name(wxWindow* window)
{
    wxString label = window->GetLabel();
    if (label.length() > 24)
        label = label.Left(24) + "...";
    return std::string(wxString(window->GetClassInfo()->GetClassName()).utf8_str().data()) + " '" +
           label.utf8_str().data() + "'";
}

std::string Describe(const wxRect& r)
{
    return "(" + std::to_string(r.x) + "," + std::to_string(r.y) + " " + std::to_string(r.width) +
           "x" + std::to_string(r.height) + ")";
}

void Check(wxWindow* parent, std::vector<std::string>& problems)
{
    // GetRect of a child is relative to the parent's client area, so that area is taken as a
    // rectangle at (0, 0).
    const wxRect client(wxPoint(0, 0), parent->GetClientSize());
    std::vector<wxWindow*> shown;
    for (wxWindow* child : parent->GetChildren())
    {
        // A hidden child takes no room, and a top-level child is placed on the screen rather than
        // inside the parent.
        if (!child->IsShown() || child->IsTopLevel())
            continue;
        shown.push_back(child);
        const wxRect rect = child->GetRect();
        if (!client.Contains(rect))
            problems.push_back(Name(child) + " " + Describe(rect) + " reaches outside " + Name(parent) +
                               " " + Describe(client));

        wxStaticText* text = wxDynamicCast(child, wxStaticText);
        if (text && !text->HasFlag(wxST_ELLIPSIZE_END) && !text->GetLabel().empty())
        {
            wxClientDC dc(text);
            dc.SetFont(text->GetFont());
            const wxSize needed = dc.GetMultiLineTextExtent(text->GetLabel());
            if (needed.x > rect.width || needed.y > rect.height)
                problems.push_back(Name(text) + " needs " + std::to_string(needed.x) + "x" +
                                   std::to_string(needed.y) + " but has " + Describe(rect));
        }
        Check(child, problems);
    }
    // Starting j after i compares each pair once and no window with itself.
    for (size_t i = 0; i < shown.size(); ++i)
        for (size_t j = i + 1; j < shown.size(); ++j)
            if (shown[i]->GetRect().Intersects(shown[j]->GetRect()))
                problems.push_back(Name(shown[i]) + " " + Describe(shown[i]->GetRect()) + " overlaps " +
                                   Name(shown[j]) + " " + Describe(shown[j]->GetRect()));
}

} // namespace

std::vector<std::string> LayoutProblems(wxWindow* top)
{
    std::vector<std::string> problems;
    Check(top, problems);
    return problems;
}
