// Task: a coroutine that the event loop resumes. A step of the day is a
// Task; it suspends while it waits (a timer resumes it) and never blocks
// inside a modal dialog, because everything that may open one is posted to
// the event loop and runs there, beside the waiting step.
#pragma once

#include <QCoreApplication>
#include <QTimer>
#include <coroutine>
#include <exception>
#include <functional>
#include <optional>
#include <utility>

namespace e2e {

template <typename T>
class Task;

namespace task_detail {

struct PromiseBase {
  std::coroutine_handle<> continuation;
  std::exception_ptr error;
  std::function<void()> on_done;  // for the outermost task only

  std::suspend_always initial_suspend() noexcept { return {}; }
  struct Final {
    bool await_ready() noexcept { return false; }
    template <typename P>
    std::coroutine_handle<> await_suspend(std::coroutine_handle<P> self) noexcept {
      PromiseBase& promise = self.promise();
      if (promise.continuation) return promise.continuation;
      if (promise.on_done) {
        // Not from inside the coroutine's own frame: the callback may
        // destroy the task.
        QTimer::singleShot(0, QCoreApplication::instance(), promise.on_done);
      }
      return std::noop_coroutine();
    }
    void await_resume() noexcept {}
  };
  Final final_suspend() noexcept { return {}; }
  void unhandled_exception() { error = std::current_exception(); }
};

template <typename T>
struct Promise : PromiseBase {
  std::optional<T> value;
  Task<T> get_return_object();
  void return_value(T v) { value = std::move(v); }
};

template <>
struct Promise<void> : PromiseBase {
  Task<void> get_return_object();
  void return_void() {}
};

}  // namespace task_detail

template <typename T = void>
class [[nodiscard]] Task {
 public:
  using promise_type = task_detail::Promise<T>;
  using Handle = std::coroutine_handle<promise_type>;

  explicit Task(Handle handle) : handle_(handle) {}
  Task(Task&& other) noexcept : handle_(std::exchange(other.handle_, {})) {}
  Task& operator=(Task&& other) noexcept {
    if (this != &other) {
      if (handle_) handle_.destroy();
      handle_ = std::exchange(other.handle_, {});
    }
    return *this;
  }
  Task(const Task&) = delete;
  Task& operator=(const Task&) = delete;
  ~Task() {
    if (handle_) handle_.destroy();
  }

  bool await_ready() const noexcept { return false; }
  std::coroutine_handle<> await_suspend(std::coroutine_handle<> parent) noexcept {
    handle_.promise().continuation = parent;
    return handle_;
  }
  T await_resume() {
    if (handle_.promise().error) std::rethrow_exception(handle_.promise().error);
    if constexpr (!std::is_void_v<T>) return std::move(*handle_.promise().value);
  }

  // For the outermost task: starts it; `done` runs once it has ended.
  void Start(std::function<void()> done) {
    handle_.promise().on_done = std::move(done);
    handle_.resume();
  }
  std::exception_ptr Error() const { return handle_.promise().error; }

 private:
  Handle handle_;
};

namespace task_detail {
template <typename T>
Task<T> Promise<T>::get_return_object() {
  return Task<T>(std::coroutine_handle<Promise<T>>::from_promise(*this));
}
inline Task<void> Promise<void>::get_return_object() {
  return Task<void>(std::coroutine_handle<Promise<void>>::from_promise(*this));
}
}  // namespace task_detail

// Resumes after `ms` milliseconds of the event loop.
struct Sleep {
  int ms;
  bool await_ready() const noexcept { return false; }
  void await_suspend(std::coroutine_handle<> handle) const {
    QTimer::singleShot(ms, QCoreApplication::instance(), [handle] { handle.resume(); });
  }
  void await_resume() const noexcept {}
};

// Runs `action` from the event loop and resumes right after it, or, when
// the action opens a modal dialog, from inside that dialog's loop.
struct Post {
  std::function<void()> action;
  bool await_ready() const noexcept { return false; }
  void await_suspend(std::coroutine_handle<> handle) const {
    QObject* app = QCoreApplication::instance();
    // The resumption is a timer armed when the action starts: a timer fires
    // inside a modal dialog's loop that the action may enter, where an event
    // posted beside the action is not always delivered.
    QTimer::singleShot(0, app, [app, handle, action = action] {
      QTimer::singleShot(1, app, [handle] { handle.resume(); });
      action();
    });
  }
  void await_resume() const noexcept {}
};

// g++ 12 destroys twice a lambda or an aggregate that is a temporary of a
// co_await expression: a lambda that captures anything with a destructor
// (QPointer, QString) is therefore made a named local first and then
// passed, and awaiters such as Post are named locals.
inline Task<> Later(const std::function<void()>& action) {
  Post post{std::move(action)};
  co_await post;
}

}  // namespace e2e
