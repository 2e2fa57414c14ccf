#pragma once

// What the about block on the first page says: the maker's line and web address.
namespace ui::about {
inline constexpr const char* kTitleLine = "Quorvix v1.1 ";
inline constexpr const char* kMakerLine = "© команда Quorvix";
// A reserved test domain: short enough for the label, and no real site.
inline constexpr const char* kSiteAddress = "quorvix.test";
} // namespace ui::about
