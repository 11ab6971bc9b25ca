// Files the user gives the page from outside it: an image pasted from the clipboard (a
// screenshot) and files dropped from another program. The engine hands such a paste over
// empty and such a drop as an address list (which it would open as a file: page); here they
// reach the page as File objects (name, type, bytes) in the page's own paste and drag events,
// as in other browsers, and the window never goes to a file: address.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

typedef struct _GtkWidget GtkWidget;
typedef struct _GdkDragContext GdkDragContext;
typedef struct _GdkEventKey GdkEventKey;
typedef struct _GtkSelectionData GtkSelectionData;

namespace zelk::platform::gtk {

class PageFiles {
 public:
  // `take` decides on each file's size (see WindowHandlers::page_file_taken); a drop waits
  // `wait_seconds` for its files.
  using Take = std::function<bool(std::uint64_t size, std::uint64_t taken)>;
  PageFiles(GtkWidget* view, Take take, unsigned wait_seconds);
  ~PageFiles();

  PageFiles(const PageFiles&) = delete;
  PageFiles& operator=(const PageFiles&) = delete;

  struct File {
    std::string name;
    std::string type;
    std::string bytes;
  };

  // Signal shims.
  bool key_pressed(GdkEventKey* event);
  bool drag_motion(GdkDragContext* context, int x, int y, unsigned time);
  void drag_leave();
  bool drag_drop(GdkDragContext* context, int x, int y, unsigned time);
  bool drag_data(GdkDragContext* context, GtkSelectionData* data, unsigned time);
  void clipboard_changed();
  void clipboard_targets(bool image, bool text, const std::string& image_target);
  void deliver_paste(const std::string& type, const std::string& bytes);
  void deliver_drop(std::vector<File> files, std::vector<std::string> others);

 private:
  bool is_outside_file_drag(GdkDragContext* context) const;
  void dispatch(const char* kind, double x, double y);

  GtkWidget* view_;
  Take take_;
  unsigned wait_seconds_;
  std::shared_ptr<bool> alive_;
  // What the clipboard holds, as last reported.
  bool clipboard_image_ = false;
  bool clipboard_text_ = false;
  std::string image_target_;
  // The drag under way from another program. A new drag starts afresh, whatever became of the
  // one before (a drop whose data never came, a leave never reported).
  GdkDragContext* drag_ = nullptr;  // a reference held
  bool dragging_ = false;
  bool drop_pending_ = false;
  double drop_x_ = 0, drop_y_ = 0;
};

}  // namespace zelk::platform::gtk
