/*
 * Draws the about window with Dear ImGui and closes it on its CLOSE button or on a mouse press
 * outside it. AboutBox::show runs once per frame: it waits for the fonts, opens a window that fits
 * its content, has about_body lay out the rows and then compares a press with the window's
 * rectangle. The text helpers push a font together with a window scale and undo both, so drawn
 * text matches the widths that text_width measures. The open flag belongs to the caller, and show
 * only clears it.
 */
#include "pelm-common/src/gui/about_box.h"

#include <cstdint>

#include "imgui/imgui_internal.h"

namespace common {
namespace {

constexpr ImU32 rgb(int r, int g, int b) { return IM_COL32(r, g, b, 255); }

constexpr ImU32 kFill = rgb(23, 25, 27);
constexpr ImU32 kBorder = rgb(58, 63, 67);
constexpr ImU32 kGold = rgb(201, 164, 80);
constexpr ImU32 kVersionGold = rgb(232, 201, 119);
constexpr ImU32 kLight = rgb(216, 211, 198);
constexpr ImU32 kDescription = rgb(143, 138, 126);
constexpr ImU32 kDim = rgb(106, 102, 93);
constexpr float kBodyPoints = 12.5f;
constexpr float kTitlePoints = 28.0f;
constexpr float kVersionPoints = 20.0f;
constexpr float kTaglinePoints = 16.0f;
constexpr float kGridLabelPoints = 15.0f;
constexpr float kCloseTextPoints = 17.0f;
constexpr float kCloseButtonPadding = 0.0f;  // vertical, points

// Decodes one UTF-8 sequence at s[i] (advancing i); invalid bytes come back as themselves.
std::uint32_t next_code_point(std::string_view s, std::size_t& i) {
  const auto b = static_cast<unsigned char>(s[i]);
  if (b < 0x80) {
    ++i;
    return b;
  }
  // Only two-byte sequences are decoded, up to U+07FF, which covers every letter about_upper
  // changes. C5 A1 gives (5 << 6) | 0x21 = 0x161. The length check comes first so that a lead byte
  // at the end of the text does not read past it.
  if (i + 1 < s.size() && (b & 0xE0) == 0xC0 && (static_cast<unsigned char>(s[i + 1]) & 0xC0) == 0x80) {
    const std::uint32_t c = ((b & 0x1Fu) << 6) | (static_cast<unsigned char>(s[i + 1]) & 0x3Fu);
    i += 2;
    return c;
  }
  ++i;
  // The offset lifts the byte above U+10FFFF, the last code point, so about_upper can tell it from
  // a character. A three-byte sequence comes back as three such values, one per call.
  return 0x110000 + b;  // not a two-byte sequence: copied through unchanged
}

// Writes at most two bytes, so `c` must not exceed U+07FF; a larger value would lose its upper
// bits.
void append_utf8(std::string& out, std::uint32_t c) {
  if (c < 0x80) {
    out.push_back(static_cast<char>(c));
  } else {
    out.push_back(static_cast<char>(0xC0 | (c >> 6)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  }
}

constexpr const char* kTeko = "teko";
constexpr const char* kTekoSemi = "teko-semi";

// The family's face nearest `points` ("" the proportional family), or the default font.
ImFont* face(const FontFamilies& fonts, std::string_view family, float points) {
  ImFont* f = fonts.at(family, points);
  // FontDefault may be null too, which is why push_font and text_width check the result.
  return f != nullptr ? f : ImGui::GetIO().FontDefault;
}

// The toolkit takes a widget's text size from its font and the scales: `points` in `f`.
void push_font(ImFont* f, float points) {
  const ImGuiIO& io = ImGui::GetIO();
  ImGui::PushFont(f);
  // A face of 56 pixels under a global scale of 0.5 shows at 28, so 28 points need 28 / (56 * 0.5)
  // = 1. The scale belongs to the window and stays until pop_font resets it.
  ImGui::SetWindowFontScale(f != nullptr ? points / (f->FontSize * io.FontGlobalScale) : 1.0f);
}

void pop_font() {
  // Goes back to 1 and not to an earlier scale, so these font pushes must not be nested.
  ImGui::SetWindowFontScale(1.0f);
  ImGui::PopFont();
}

void label(const FontFamilies& fonts, std::string_view family, float points, ImU32 colour, std::string_view text,
           float wrap = -1.0f) {
  push_font(face(fonts, family, points), points);
  ImGui::PushStyleColor(ImGuiCol_Text, colour);
  // The wrap position counts from the window's left edge, hence the added cursor position. A width
  // of 0 or less keeps the text on one line.
  if (wrap > 0.0f) ImGui::PushTextWrapPos(ImGui::GetCursorPosX() + wrap);
  // A string_view need not end in a zero byte, so the end is passed as well.
  ImGui::TextUnformatted(text.data(), text.data() + text.size());
  if (wrap > 0.0f) ImGui::PopTextWrapPos();
  ImGui::PopStyleColor();
  pop_font();
}

void styled_label(const FontFamilies& fonts, const StyledText& t) {
  label(fonts, t.semi ? kTekoSemi : kTeko, t.size, t.colour, t.text);
}

// Right-aligns the next item of size `w` in the remaining width of the row.
void align_right(float w) {
  const float avail = ImGui::GetContentRegionAvail().x;
  // When the item does not fit, the cursor stays put instead of moving left over the previous
  // item.
  if (avail > w) ImGui::SetCursorPosX(ImGui::GetCursorPosX() + avail - w);
}

float text_width(const FontFamilies& fonts, std::string_view family, float points, std::string_view text) {
  ImFont* font = face(fonts, family, points);
  if (font == nullptr) return 0.0f;
  // Uses the same face and size as label, so the result can be used to place text before it is
  // drawn. FLT_MAX and 0 switch off clipping and wrapping.
  return font->CalcTextSizeA(points, FLT_MAX, 0.0f, text.data(), text.data() + text.size()).x;
}

void about_body(GuiContext& ctx, std::string_view product, std::string_view version, std::string_view tagline,
                std::string_view description, const AboutMaker& maker, bool& close) {
  const FontFamilies& fonts = ctx.fonts();
  // Stays in force for the whole body and is undone by the last PopStyleVar; the pushes in between
  // are each popped before that.
  ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(ImGui::GetStyle().ItemSpacing.x, 3.0f));

  // Title row.
  ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(7.0f, 3.0f));
  styled_label(fonts, styled_text("DROVEN", kTitlePoints, false, kGold));
  ImGui::SameLine();
  styled_label(fonts, styled_text(product, kTitlePoints, true, kGold));
  ImGui::SameLine();
  const std::string version_line = "v" + std::string(version);
  // Has to follow SameLine, since the remaining width is measured from the cursor in the current
  // row.
  align_right(text_width(fonts, kTekoSemi, kVersionPoints, version_line));
  styled_label(fonts, styled_text(version_line, kVersionPoints, true, kVersionGold));
  ImGui::PopStyleVar();

  styled_label(fonts, styled_text(about_upper(tagline), kTaglinePoints, true, kLight));
  label(fonts, "", kBodyPoints, kDescription, description, kAboutWidth);
  ImGui::Dummy(ImVec2(0.0f, 4.0f));

  // Information grid: 12 points between columns and 2 between rows, none around it (the
  // toolkit pads every cell, the outer edges too).
  ImGui::PushStyleVar(ImGuiStyleVar_CellPadding, ImVec2(6.0f, 1.0f));
  // Takes back the point of cell padding above the first row; the same step after EndTable does it
  // below the last row.
  ImGui::SetCursorPosY(ImGui::GetCursorPosY() - 1.0f);
  if (ImGui::BeginTable("droven-about-grid", 4, ImGuiTableFlags_SizingFixedFit | ImGuiTableFlags_NoPadOuterX)) {
    const auto cell_label = [&](const char* t) {
      // After the fourth column this starts a new row, so two pairs of label and value share each
      // row.
      ImGui::TableNextColumn();
      styled_label(fonts, styled_text(t, kGridLabelPoints, true, kDim));
    };
    const auto cell_value = [&](std::string_view t, ImU32 c) {
      ImGui::TableNextColumn();
      label(fonts, "", kBodyPoints, c, t);
    };
    cell_label("FORMATS");
    cell_value("CLAP \xC2\xB7 VST3 \xC2\xB7 Linux \xC2\xB7 Windows", kLight);
    cell_label("WEB");
    cell_value(maker.web_host, kGold);
    // The hover and click tests refer to the item drawn last, so nothing may be drawn between the
    // web address and these lines.
    if (ImGui::IsItemHovered()) ImGui::SetMouseCursor(ImGuiMouseCursor_Hand);
    if (ImGui::IsItemClicked(ImGuiMouseButton_Left) && maker.open_url != nullptr) maker.open_url(maker.web_url);
    cell_label("SETTINGS");
    cell_value("Right-click the panel", kLight);
    cell_label("CONTACT");
    cell_value(maker.email, kLight);
    ImGui::EndTable();
    ImGui::SetCursorPosY(ImGui::GetCursorPosY() - 1.0f);
  }
  ImGui::PopStyleVar();
  ImGui::Dummy(ImVec2(0.0f, 4.0f));

  // Copyright and CLOSE.
  label(fonts, "", kBodyPoints, kDim, maker.copyright);
  ImGui::SameLine();
  const ImGuiStyle& style = ImGui::GetStyle();
  // The button is as wide as its text plus the frame padding on both sides, and has to be placed
  // before it is drawn.
  align_right(text_width(fonts, kTekoSemi, kCloseTextPoints, "CLOSE") + 2.0f * style.FramePadding.x);
  push_font(face(fonts, kTekoSemi, kCloseTextPoints), kCloseTextPoints);
  ImGui::PushStyleColor(ImGuiCol_Text, kLight);
  // A flat button: the face's line height already leaves room around its capitals, and the
  // box has to fit the editor's 80 % window (206 points).
  ImGui::PushStyleVar(ImGuiStyleVar_FramePadding, ImVec2(style.FramePadding.x, kCloseButtonPadding));
  // Only sets the flag; the window is still being drawn, and show acts on it after End.
  if (ImGui::Button("CLOSE")) close = true;
  ImGui::PopStyleVar();
  ImGui::PopStyleColor();
  pop_font();
  ImGui::PopStyleVar();
}

}  // namespace

// Lists each pair of family and size that about_body draws with. A size used there but missing
// here would be scaled from the nearest face.
std::vector<FontSize> about_font_sizes() {
  constexpr GlyphSet all = GlyphSet::Full;
  return {{kTeko, kTitlePoints, all},        {kTekoSemi, kTitlePoints, all}, {kTekoSemi, kVersionPoints, all},
          {kTekoSemi, kTaglinePoints, all},  {"", kBodyPoints, all},         {kTekoSemi, kGridLabelPoints, all},
          {kTekoSemi, kCloseTextPoints, all}};
}

StyledText styled_text(std::string_view text, float size, bool semi, ImU32 colour) {
  return StyledText{std::string(text), size, semi, colour};
}

// Changes ASCII, Latin-1 and Latin Extended-A letters and copies the rest. In Extended-A the small
// letter follows its capital, but its parity depends on the block: 0x161 is odd and becomes 0x160,
// 0x17E is even and becomes 0x17D. 0x131 is tested before those ranges, which would otherwise turn
// it into 0x130. 0xF7, the division sign, lies among the small letters and is left out.
std::string about_upper(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size();) {
    const std::size_t start = i;
    std::uint32_t c = next_code_point(text, i);
    if (c >= 0x110000) {  // longer sequences and stray bytes are copied through
      out.append(text.substr(start, i - start));
      continue;
    }
    if (c >= 'a' && c <= 'z') c -= 0x20;
    else if (c == 0xDF) {
      // One character becomes two letters, which `c` cannot hold, so they are appended here and
      // the common append is skipped.
      out += "SS";
      continue;
    } else if (c == 0xB5) c = 0x39C;
    else if (c >= 0xE0 && c <= 0xFE && c != 0xF7) c -= 0x20;
    else if (c == 0xFF) c = 0x178;
    else if (c == 0x131) c = 'I';
    else if (c == 0x17F) c = 'S';
    else if (((c >= 0x100 && c <= 0x137) || (c >= 0x14A && c <= 0x177)) && (c & 1u) == 1u) c -= 1;
    else if (((c >= 0x139 && c <= 0x148) || (c >= 0x179 && c <= 0x17E)) && (c & 1u) == 0u) c -= 1;
    append_utf8(out, c);
  }
  return out;
}

AboutShown AboutBox::show(GuiContext& ctx, bool& about_open, std::string_view product, std::string_view version,
                          std::string_view tagline, std::string_view description, const AboutMaker& maker) {
  if (!about_open) return AboutShown::Closed;
  // Fonts installed in this frame take effect from the next one.
  if (ctx.fonts().find("teko") == nullptr) {
    // Without input no further frame might come, so one is requested; the box stays open
    // meanwhile.
    ctx.request_repaint();
    return AboutShown::WaitingForFonts;
  }
  const ImGuiViewport* vp = ImGui::GetMainViewport();
  const ImVec2 min = vp->Pos;
  const ImVec2 max(vp->Pos.x + vp->Size.x, vp->Pos.y + vp->Size.y);
  bool close = false;
  // Centred sideways only: the left edge lies 270 points left of the middle, so 130 in a viewport
  // 800 wide. The offset is fixed and has to be changed along with the box's width.
  ImGui::SetNextWindowPos(ImVec2((min.x + max.x) / 2.0f - 270.0f, min.y + 6.0f));
  ImGui::SetNextWindowContentSize(ImVec2(kAboutWidth, 0.0f));  // the width fixed, the height fitted
  // Begin reads these colours and the border size, so they are pushed before it and popped after
  // End.
  ImGui::PushStyleColor(ImGuiCol_WindowBg, kFill);
  ImGui::PushStyleColor(ImGuiCol_Border, kBorder);
  ImGui::PushStyleVar(ImGuiStyleVar_WindowBorderSize, 1.0f);
  const ImGuiWindowFlags flags = ImGuiWindowFlags_NoTitleBar | ImGuiWindowFlags_NoResize | ImGuiWindowFlags_NoCollapse |
                                 ImGuiWindowFlags_NoMove | ImGuiWindowFlags_AlwaysAutoResize |
                                 ImGuiWindowFlags_NoSavedSettings;
  ImRect rect;
  bool known = false;
  if (ImGui::Begin("droven-about", nullptr, flags)) {
    about_body(ctx, product, version, tagline, description, maker, close);
  }
  // Has to run before End, after which the current window is no longer this one.
  ImGuiWindow* w = ImGui::GetCurrentWindow();
  // A window appearing for the first time has no size yet.
  if (w != nullptr && w->Size.x > 0.0f && w->Size.y > 0.0f) {
    rect = w->Rect();
    known = true;
  }
  // ImGui requires End after every Begin, even when Begin returned false.
  ImGui::End();
  ImGui::PopStyleVar();
  ImGui::PopStyleColor(2);

  const ImGuiIO& io = ImGui::GetIO();
  bool clicked = false;
  // MouseClicked is true only in the frame of the press, and a press of any button counts.
  for (const bool c : io.MouseClicked) clicked = clicked || c;
  // With no pointer available ImGui holds a huge negative position, which would otherwise count as
  // a press outside.
  const bool pointer_known = ImGui::IsMousePosValid(&io.MousePos);
  if (clicked && pointer_known) {
    const ImVec2 p = io.MousePos;
    const bool inside = known && p.x >= rect.Min.x && p.x <= rect.Max.x && p.y >= rect.Min.y && p.y <= rect.Max.y;
    if (!inside) close = true;
  }
  // Cleared after drawing, so the frame that closes the box still returns Drawn and the next one
  // Closed.
  if (close) about_open = false;
  return AboutShown::Drawn;
}

}  // namespace common
