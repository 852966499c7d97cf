/*
 * Draws the preset bar anew each frame as one of two rows, browsing or save-as, chosen by the
 * browser's saving_as flag. The popups only read the browser and return a pick; the row closes the
 * combo and then passes the pick on. Selection, form text and status all live in PresetBrowser, so
 * a click that changes the mode shows its new row on the next frame.
 */
#include "pelm-common/src/gui/preset_bar.h"

#include <string>

#include "imgui/imgui_internal.h"

namespace common {
namespace {

// Fixed ids of the three combo boxes.
constexpr const char* kCategoryComboId = "##preset-category";
constexpr const char* kPresetComboId = "##preset-name";
constexpr const char* kSaveCategoryComboId = "##preset-save-category";

// The toolkit calls this when the text outgrows the buffer. Resizing may move the string's
// storage, so Buf has to be pointed at the new address.
int grow_string(ImGuiInputTextCallbackData* data) {
  if (data->EventFlag == ImGuiInputTextFlags_CallbackResize) {
    auto* s = static_cast<std::string*>(data->UserData);
    s->resize(static_cast<std::size_t>(data->BufTextLen));
    data->Buf = s->data();
  }
  return 0;
}

// A one-line text field editing `text` in place.
void text_field(const char* id, std::string& text, float width) {
  ImGui::SetNextItemWidth(width);
  // The size includes the terminating zero: a capacity of 15 offers 16 bytes, and longer text goes
  // through grow_string.
  ImGui::InputText(id, text.data(), text.capacity() + 1, ImGuiInputTextFlags_CallbackResize, &grow_string, &text);
}

bool button(const char* label, bool enabled) {
  if (!enabled) ImGui::BeginDisabled();
  const bool clicked = ImGui::Button(label);
  if (!enabled) ImGui::EndDisabled();
  return clicked && enabled;
}

void status_text(const PresetBrowser& b, ImU32 accent) {
  // Leaving before SameLine keeps an empty status from affecting the layout.
  if (b.status.empty()) return;
  ImGui::SameLine();
  ImGui::PushStyleColor(ImGuiCol_Text, accent);
  ImGui::TextUnformatted(b.status.c_str(), b.status.c_str() + b.status.size());
  ImGui::PopStyleColor();
}

void browsing_row(PresetBrowser& b, const PresetParams& params, ParamGestures& gestures, ImU32 accent,
                  PresetClock::time_point now) {
  ImGui::SetNextItemWidth(kCategoryComboWidth);
  if (ImGui::BeginCombo(kCategoryComboId, b.category_text.c_str())) {
    const auto picked = category_popup(b);
    ImGui::EndCombo();
    if (picked) b.pick_category(*picked, params, gestures, now);
  }
  ImGui::SameLine();
  ImGui::SetNextItemWidth(kPresetComboWidth);
  // Held in a named string because BeginCombo takes a pointer into it.
  const std::string shown = b.preset_combo_text();
  if (ImGui::BeginCombo(kPresetComboId, shown.c_str())) {
    const auto picked = preset_popup(b);
    ImGui::EndCombo();
    if (picked) b.apply_preset(*picked, params, gestures, now);
  }
  ImGui::SameLine();
  if (ImGui::Button("\xE2\x97\x80")) b.step(-1, params, gestures, now);  // ◀
  ImGui::SameLine();
  if (ImGui::Button("\xE2\x96\xB6")) b.step(1, params, gestures, now);  // ▶
  ImGui::SameLine();
  ImGui::SeparatorEx(ImGuiSeparatorFlags_Vertical);
  ImGui::SameLine();
  if (button("Save", b.user_selected())) b.save(params);
  ImGui::SameLine();
  if (button("Save as\xE2\x80\xA6", true)) b.begin_save_as();
  ImGui::SameLine();
  const std::string del(b.delete_label());
  // The toolkit hashes only the part from "###" on, so the button keeps its id when the label
  // changes from "Delete" to "Really delete?".
  if (button((del + "###preset-delete").c_str(), b.user_selected())) b.click_delete();
  status_text(b, accent);
}

void save_as_row(PresetBrowser& b, const PresetParams& params, ImU32 accent) {
  // The row starts with a label: it sits on the line of the fields after it.
  ImGui::AlignTextToFramePadding();
  ImGui::TextUnformatted("Name");
  ImGui::SameLine();
  text_field("##preset-save-name", b.save_name, kSaveNameWidth);
  ImGui::SameLine();
  ImGui::TextUnformatted("Category");
  ImGui::SameLine();
  text_field("##preset-save-category-text", b.save_category, kSaveCategoryWidth);
  ImGui::SameLine();
  ImGui::SetNextItemWidth(kSaveCategoryComboWidth);
  // With the arrow button off, the preview glyph itself serves as the narrow drop-down button
  // beside the text field.
  if (ImGui::BeginCombo(kSaveCategoryComboId, "\xE2\x96\xBE", ImGuiComboFlags_NoArrowButton)) {  // ▾
    const auto picked = save_as_category_popup(b);
    ImGui::EndCombo();
    // Overwrites whatever was typed; the field stays editable, so a category outside the list can
    // still be entered.
    if (picked) b.save_category = *picked;
  }
  ImGui::SameLine();
  // A failed save leaves saving_as set, so this row stays up and shows the error through
  // status_text.
  if (ImGui::Button("OK")) b.confirm_save_as(params);
  ImGui::SameLine();
  if (ImGui::Button("Cancel")) b.cancel_save_as();
  status_text(b, accent);
}

}  // namespace

std::optional<std::string> category_popup(const PresetBrowser& b) {
  std::optional<std::string> picked;
  for (const std::string& c : b.categories()) {
    if (ImGui::Selectable(c.c_str(), c == b.category_text)) picked = c;
  }
  return picked;
}

std::optional<std::string> save_as_category_popup(const PresetBrowser& b) {
  std::optional<std::string> picked;
  for (const std::string& c : b.save_as_categories()) {
    if (ImGui::Selectable(c.c_str(), false)) picked = c;
  }
  return picked;
}

std::optional<std::size_t> preset_popup(const PresetBrowser& b) {
  std::optional<std::size_t> picked;
  for (const std::size_t i : b.entries_in_category()) {
    const PresetEntry& e = b.entries[i];
    // The list index serves as id scope, so entries whose lines read alike remain separate items.
    ImGui::PushID(static_cast<int>(i));
    const std::string line = PresetBrowser::popup_line_text(e);
    // With nothing selected the comparison is false for every index, so no line is highlighted.
    if (ImGui::Selectable(line.c_str(), b.selected == i)) picked = i;
    if (ImGui::IsItemHovered()) {
      ImGui::BeginTooltip();
      ImGui::TextUnformatted(e.preset.note.c_str(), e.preset.note.c_str() + e.preset.note.size());
      ImGui::EndTooltip();
    }
    ImGui::PopID();
  }
  return picked;
}

void preset_bar(PresetBrowser& browser, const PresetParams& params, ParamGestures& gestures, ImU32 accent,
                PresetClock::time_point now) {
  ImGui::PushID("preset-bar");
  if (browser.saving_as) save_as_row(browser, params, accent);
  else browsing_row(browser, params, gestures, accent, now);
  ImGui::PopID();
}

}  // namespace common
