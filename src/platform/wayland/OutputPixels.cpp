// An output's own size in pixels, from what the compositor says of it
// (wl_output's current mode and transform), not from a toolkit's ratio of
// logical to device pixels, which some toolkits round to a whole number.
#include <wayland-client.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "platform/wayland/Dispatch.h"
#include "platform/wayland/Wayland.h"

namespace {

struct Output {
  wl_output* output = nullptr;
  std::string name;
  int32_t width = 0, height = 0;  // the current mode, before the transform
  int32_t transform = WL_OUTPUT_TRANSFORM_NORMAL;
};

struct Outputs {
  std::vector<Output> list;
  Output* Find(wl_output* output) {
    for (Output& o : list)
      if (o.output == output) return &o;
    return nullptr;
  }
};

void OutputGeometry(void* data, wl_output* output, int32_t, int32_t, int32_t, int32_t, int32_t, const char*,
                    const char*, int32_t transform) {
  if (Output* o = static_cast<Outputs*>(data)->Find(output)) o->transform = transform;
}
void OutputMode(void* data, wl_output* output, uint32_t flags, int32_t width, int32_t height, int32_t) {
  if (!(flags & WL_OUTPUT_MODE_CURRENT)) return;
  if (Output* o = static_cast<Outputs*>(data)->Find(output)) o->width = width, o->height = height;
}
void OutputDone(void*, wl_output*) {}
void OutputScale(void*, wl_output*, int32_t) {}
void OutputName(void* data, wl_output* output, const char* name) {
  if (Output* o = static_cast<Outputs*>(data)->Find(output)) o->name = name;
}
void OutputDescription(void*, wl_output*, const char*) {}
const wl_output_listener kOutputListener = {OutputGeometry, OutputMode, OutputDone,
                                            OutputScale,    OutputName, OutputDescription};

void RegistryGlobal(void* data, wl_registry* registry, uint32_t name, const char* interface, uint32_t version) {
  if (std::string(interface) != wl_output_interface.name) return;
  auto* outputs = static_cast<Outputs*>(data);
  // Version 4 names the output.
  auto* output = static_cast<wl_output*>(wl_registry_bind(registry, name, &wl_output_interface, std::min(version, 4u)));
  outputs->list.push_back({output, {}, 0, 0, WL_OUTPUT_TRANSFORM_NORMAL});
  wl_output_add_listener(output, &kOutputListener, outputs);
}
void RegistryRemove(void*, wl_registry*, uint32_t) {}
const wl_registry_listener kRegistryListener = {RegistryGlobal, RegistryRemove};

}  // namespace

namespace wayland {

PixelSize OutputPixelSize(const std::string& name, int timeoutMs) {
  const Deadline deadline = DeadlineIn(timeoutMs);
  // A connection of its own for each question: the answer is the compositor's
  // at this moment (a mode or a turn may have changed since the last capture).
  DisplayPtr display(wl_display_connect(nullptr));
  if (!display) return {};
  Outputs outputs;
  wl_registry* registry = wl_display_get_registry(display.get());
  wl_registry_add_listener(registry, &kRegistryListener, &outputs);
  // The globals, then what each output says of itself when it is bound.
  const bool answered = RoundTrip(display.get(), deadline) && RoundTrip(display.get(), deadline);
  PixelSize size;
  if (answered && !outputs.list.empty()) {
    const auto hasName = [&](const Output& o) { return !name.empty() && o.name == name; };
    const auto named = std::find_if(outputs.list.begin(), outputs.list.end(), hasName);
    const Output& output = named != outputs.list.end() ? *named : outputs.list.front();
    // A quarter turn (with or without a flip: the odd transforms) swaps the sides.
    const bool turned = output.transform % 2 == 1;
    size = {turned ? output.height : output.width, turned ? output.width : output.height};
  }
  for (const Output& o : outputs.list) {
    if (wl_output_get_version(o.output) >= WL_OUTPUT_RELEASE_SINCE_VERSION)
      wl_output_release(o.output);
    else
      wl_output_destroy(o.output);
  }
  wl_registry_destroy(registry);
  return size;
}

}  // namespace wayland
