// The page's context menu and the undo and redo keys.
#include "platform/gtk/page_menu.h"

#include <string>
#include <vector>

namespace zelk::platform::gtk {

namespace {

// Rebuilds the engine's context menu in place as the editing callbacks decide, and runs undo and
// redo as the engine's editing commands. The rewrite works in two passes: the first walks the
// engine's items, puts each entry to the callbacks and gathers the wanted ones in a list of owned
// references, and the second empties the menu and refills it from that list. Undo and redo reach
// the same function whether they come from a menu entry or from a key. When asked to, the rewrite
// also publishes the finished labels as a property on the window.
MenuEntry entry_of(WebKitContextMenuAction action) {
  switch (action) {
    case WEBKIT_CONTEXT_MENU_ACTION_GO_BACK: return MenuEntry::Back;
    case WEBKIT_CONTEXT_MENU_ACTION_GO_FORWARD: return MenuEntry::Forward;
    case WEBKIT_CONTEXT_MENU_ACTION_STOP: return MenuEntry::Stop;
    case WEBKIT_CONTEXT_MENU_ACTION_RELOAD: return MenuEntry::Reload;
    case WEBKIT_CONTEXT_MENU_ACTION_CUT: return MenuEntry::Cut;
    case WEBKIT_CONTEXT_MENU_ACTION_COPY: return MenuEntry::Copy;
    case WEBKIT_CONTEXT_MENU_ACTION_PASTE: return MenuEntry::Paste;
    case WEBKIT_CONTEXT_MENU_ACTION_PASTE_AS_PLAIN_TEXT: return MenuEntry::PasteAsPlainText;
    case WEBKIT_CONTEXT_MENU_ACTION_DELETE: return MenuEntry::Delete;
    case WEBKIT_CONTEXT_MENU_ACTION_SELECT_ALL: return MenuEntry::SelectAll;
    case WEBKIT_CONTEXT_MENU_ACTION_INSERT_EMOJI: return MenuEntry::InsertEmoji;
    case WEBKIT_CONTEXT_MENU_ACTION_INPUT_METHODS: return MenuEntry::InputMethods;
    case WEBKIT_CONTEXT_MENU_ACTION_UNICODE: return MenuEntry::Unicode;
    case WEBKIT_CONTEXT_MENU_ACTION_OPEN_LINK: return MenuEntry::OpenLink;
    case WEBKIT_CONTEXT_MENU_ACTION_OPEN_LINK_IN_NEW_WINDOW: return MenuEntry::OpenLinkInNewWindow;
    case WEBKIT_CONTEXT_MENU_ACTION_DOWNLOAD_LINK_TO_DISK: return MenuEntry::DownloadLink;
    case WEBKIT_CONTEXT_MENU_ACTION_COPY_LINK_TO_CLIPBOARD: return MenuEntry::CopyLink;
    case WEBKIT_CONTEXT_MENU_ACTION_OPEN_IMAGE_IN_NEW_WINDOW: return MenuEntry::OpenImageInNewWindow;
    case WEBKIT_CONTEXT_MENU_ACTION_DOWNLOAD_IMAGE_TO_DISK: return MenuEntry::DownloadImage;
    case WEBKIT_CONTEXT_MENU_ACTION_COPY_IMAGE_TO_CLIPBOARD: return MenuEntry::CopyImage;
    case WEBKIT_CONTEXT_MENU_ACTION_COPY_IMAGE_URL_TO_CLIPBOARD: return MenuEntry::CopyImageAddress;
    case WEBKIT_CONTEXT_MENU_ACTION_NO_GUESSES_FOUND: return MenuEntry::NoGuessesFound;
    case WEBKIT_CONTEXT_MENU_ACTION_IGNORE_SPELLING: return MenuEntry::IgnoreSpelling;
    case WEBKIT_CONTEXT_MENU_ACTION_LEARN_SPELLING: return MenuEntry::LearnSpelling;
    // Actions without a case of their own all arrive as Other, so the callback cannot tell them
    // apart and one answer covers them together.
    default: return MenuEntry::Other;
  }
}

// With no callback set, the defaults of MenuEntryChoice decide for each entry, the added undo and
// redo included.
MenuEntryChoice choice_for(const PageEditing& editing, MenuEntry entry) {
  return editing.menu_entry ? editing.menu_entry(entry) : MenuEntryChoice{};
}

void run_step(WebKitWebView* view, EditStep step) {
  webkit_web_view_execute_editing_command(view, step == EditStep::Undo ? WEBKIT_EDITING_COMMAND_UNDO
                                                                       : WEBKIT_EDITING_COMMAND_REDO);
}

// The program's own entry: a GAction that runs the step in the view.
WebKitContextMenuItem* step_item(WebKitWebView* view, EditStep step, const std::string& label) {
  GSimpleAction* action = g_simple_action_new(step == EditStep::Undo ? "undo" : "redo", nullptr);
  // The handler below captures nothing, so the step travels on the action itself. The values are 1
  // and 2 because a stored 0 would be a null pointer, the same as no data.
  g_object_set_data(G_OBJECT(action), "zelk-step", GINT_TO_POINTER(step == EditStep::Undo ? 1 : 2));
  // Connecting through the view as an object drops the handler when the view goes, so a late
  // activation cannot reach a dead view.
  g_signal_connect_object(action, "activate", G_CALLBACK(+[](GSimpleAction* a, GVariant*, gpointer data) {
                            const bool undo = GPOINTER_TO_INT(g_object_get_data(G_OBJECT(a), "zelk-step")) == 1;
                            run_step(WEBKIT_WEB_VIEW(data), undo ? EditStep::Undo : EditStep::Redo);
                          }),
                          view, GConnectFlags(0));
  WebKitContextMenuItem* item = webkit_context_menu_item_new_from_gaction(G_ACTION(action), label.c_str(), nullptr);
  g_object_unref(action);
  return item;
}

void expose_labels(GtkWidget* window, const std::vector<std::string>& labels) {
  // A widget that is not realized has no GdkWindow yet; nothing is published then.
  GdkWindow* gdk = window != nullptr ? gtk_widget_get_window(window) : nullptr;
  if (gdk == nullptr) return;
  // Each label in base64, space-separated, as the dialogs' property has it.
  std::string text;
  for (const auto& label : labels) {
    // Base64 has no spaces, so a label's own spaces cannot be taken for the separator: "Cut"
    // followed by a menu separator gives "Q3V0 LQ==".
    g_autofree gchar* b64 = g_base64_encode(reinterpret_cast<const guchar*>(label.data()), label.size());
    if (!text.empty()) text += ' ';
    text += b64;
  }
  // Format 8 makes the length a count of bytes, and replacing leaves only the latest menu's labels
  // in the property.
  gdk_property_change(gdk, gdk_atom_intern_static_string("_ZELK_TEST_MENU"), gdk_atom_intern_static_string("STRING"),
                      8, GDK_PROP_MODE_REPLACE, reinterpret_cast<const guchar*>(text.data()),
                      static_cast<gint>(text.size()));
}

}  // namespace

void rewrite_page_menu(WebKitWebView* view, WebKitContextMenu* menu, WebKitHitTestResult* hit,
                       const PageEditing& editing, GtkWidget* window, bool expose) {
  std::vector<WebKitContextMenuItem*> kept;
  // Each item in `kept` holds a full reference of its own, so that it outlives the menu's
  // emptying; a new item's floating one is sunk, an engine item's is added.
  auto add = [&kept](WebKitContextMenuItem* item) {
    // Never two separators in a row, nor one at the start.
    if (webkit_context_menu_item_is_separator(item) &&
        (kept.empty() || webkit_context_menu_item_is_separator(kept.back()))) {
      // The reference passed in belongs to this function, so a refused separator has to be
      // released here.
      g_object_unref(item);
      return;
    }
    kept.push_back(item);
  };
  auto fresh = [](WebKitContextMenuItem* item) { return WEBKIT_CONTEXT_MENU_ITEM(g_object_ref_sink(item)); };

  // Undo and redo open an editable field's editing entries, below the spelling suggestions.
  bool steps_due = hit != nullptr && webkit_hit_test_result_context_is_editable(hit);
  // Runs at most once per menu, since it clears the flag first. The separators on both sides lean
  // on `add` to drop the surplus: after a guess and a separator, the opening one is refused, then
  // come undo, redo and the closing one. If both steps are turned down, the closing one is refused
  // too.
  auto add_steps = [&] {
    steps_due = false;
    if (!kept.empty()) add(fresh(webkit_context_menu_item_new_separator()));
    for (EditStep step : {EditStep::Undo, EditStep::Redo}) {
      const auto choice = choice_for(editing, step == EditStep::Undo ? MenuEntry::Undo : MenuEntry::Redo);
      // An empty label leaves the step out, unlike an engine entry, which then keeps its own
      // label.
      if (choice.keep && !choice.label.empty()) add(fresh(step_item(view, step, choice.label)));
    }
    add(fresh(webkit_context_menu_item_new_separator()));
  };

  for (GList* link = webkit_context_menu_get_items(menu); link != nullptr; link = link->next) {
    auto* item = WEBKIT_CONTEXT_MENU_ITEM(link->data);
    // Tested before the entry itself is judged, so the steps take their place even if the cut
    // entry that triggers them is then dropped.
    if (steps_due) {
      switch (webkit_context_menu_item_get_stock_action(item)) {
        case WEBKIT_CONTEXT_MENU_ACTION_CUT:
        case WEBKIT_CONTEXT_MENU_ACTION_COPY:
        case WEBKIT_CONTEXT_MENU_ACTION_PASTE:
        case WEBKIT_CONTEXT_MENU_ACTION_PASTE_AS_PLAIN_TEXT:
        case WEBKIT_CONTEXT_MENU_ACTION_DELETE:
        case WEBKIT_CONTEXT_MENU_ACTION_SELECT_ALL:
          add_steps();
          break;
        default:
          break;
      }
    }
    if (webkit_context_menu_item_is_separator(item)) {
      add(fresh(webkit_context_menu_item_new_separator()));
      continue;
    }
    const WebKitContextMenuAction action = webkit_context_menu_item_get_stock_action(item);
    // Guesses go past menu_entry; a guess without a readable label, or with no suggestion_useful
    // set, stays.
    if (action == WEBKIT_CONTEXT_MENU_ACTION_SPELLING_GUESS) {
      const char* label = nullptr;
      // The guess's text is its label; the GtkAction behind the item holds it.
      G_GNUC_BEGIN_IGNORE_DEPRECATIONS
      if (GtkAction* old = webkit_context_menu_item_get_action(item)) label = gtk_action_get_label(old);
      G_GNUC_END_IGNORE_DEPRECATIONS
      if (label != nullptr && editing.suggestion_useful && !editing.suggestion_useful(label)) continue;
      add(WEBKIT_CONTEXT_MENU_ITEM(g_object_ref(item)));
      continue;
    }
    const auto choice = choice_for(editing, entry_of(action));
    if (!choice.keep) continue;
    // The engine's items have no label to set: each is made anew, an entry with a submenu
    // taking the submenu over.
    if (choice.label.empty()) {
      add(WEBKIT_CONTEXT_MENU_ITEM(g_object_ref(item)));
    } else if (WebKitContextMenu* submenu = webkit_context_menu_item_get_submenu(item)) {
      // Our own reference keeps the submenu alive between leaving the old item and joining the new
      // one.
      g_object_ref(submenu);
      webkit_context_menu_item_set_submenu(item, nullptr);
      add(fresh(webkit_context_menu_item_new_with_submenu(choice.label.c_str(), submenu)));
      g_object_unref(submenu);
    } else {
      // The stock action is carried over, so the engine still does the work under the new label.
      add(fresh(webkit_context_menu_item_new_from_stock_action_with_label(action, choice.label.c_str())));
    }
  }
  // An editable field whose menu had none of the entries above gets the steps at the end.
  if (steps_due) add_steps();
  // A separator can be left last by `add_steps` or by dropped entries after it.
  while (!kept.empty() && webkit_context_menu_item_is_separator(kept.back())) {
    g_object_unref(kept.back());
    kept.pop_back();
  }

  // Only now does the menu change; the loop above was still walking its list. If no entry was
  // kept, it stays empty.
  webkit_context_menu_remove_all(menu);
  std::vector<std::string> labels;
  for (WebKitContextMenuItem* item : kept) {
    if (expose) {
      std::string label = "-";
      if (!webkit_context_menu_item_is_separator(item)) {
        G_GNUC_BEGIN_IGNORE_DEPRECATIONS
        GtkAction* action = webkit_context_menu_item_get_action(item);
        label = action != nullptr && gtk_action_get_label(action) != nullptr ? gtk_action_get_label(action) : "?";
        G_GNUC_END_IGNORE_DEPRECATIONS
      }
      labels.push_back(label);
    }
    webkit_context_menu_append(menu, item);
    // The menu holds its own reference once the item is appended, so the one from `kept` is given
    // up.
    g_object_unref(item);
  }
  if (expose) expose_labels(window, labels);
}

// Returns true only if a step was sent to the view, even when the page had nothing to undo or
// redo.
bool run_edit_key(WebKitWebView* view, const PageEditing& editing, const KeyStroke& press) {
  if (!editing.edit_key) return false;
  const auto step = editing.edit_key(press);
  if (!step) return false;
  run_step(view, *step);
  return true;
}

}  // namespace zelk::platform::gtk
