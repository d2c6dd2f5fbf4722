// KDE Plasma's order of outputs (kde_output_order_v1): the first is the one
// the user made primary in the display settings.
#include <wayland-client.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "kde-output-order-v1-client-protocol.h"
#include "platform/wayland/Dispatch.h"
#include "platform/wayland/Wayland.h"

namespace {

struct Order {
  kde_output_order_v1* order = nullptr;
  std::vector<std::string> names, pending;
  bool done = false;
};

void OrderOutput(void* data, kde_output_order_v1*, const char* name) {
  static_cast<Order*>(data)->pending.emplace_back(name);
}
void OrderDone(void* data, kde_output_order_v1*) {
  auto* order = static_cast<Order*>(data);
  order->names = std::move(order->pending);
  order->pending.clear();
  order->done = true;
}
const kde_output_order_v1_listener kOrderListener = {OrderOutput, OrderDone};

void RegistryGlobal(void* data, wl_registry* registry, uint32_t name, const char* interface, uint32_t) {
  auto* order = static_cast<Order*>(data);
  if (std::strcmp(interface, kde_output_order_v1_interface.name) == 0 && !order->order) {
    order->order =
        static_cast<kde_output_order_v1*>(wl_registry_bind(registry, name, &kde_output_order_v1_interface, 1));
    kde_output_order_v1_add_listener(order->order, &kOrderListener, order);
  }
}
void RegistryRemove(void*, wl_registry*, uint32_t) {}
const wl_registry_listener kRegistryListener = {RegistryGlobal, RegistryRemove};

}  // namespace

namespace wayland {

std::string FirstInOutputOrder(int timeoutMs) {
  const Deadline deadline = DeadlineIn(timeoutMs);
  // A connection of its own for each question: the answer is the compositor's
  // at this moment, and nothing is kept between captures.
  DisplayPtr display(wl_display_connect(nullptr));
  if (!display) return {};
  Order order;
  wl_registry* registry = wl_display_get_registry(display.get());
  wl_registry_add_listener(registry, &kRegistryListener, &order);
  // The globals, then the order the compositor sends when it is bound.
  for (int round = 0; round < 3 && !order.done; ++round)
    if (!RoundTrip(display.get(), deadline)) break;
  if (order.order) kde_output_order_v1_destroy(order.order);
  wl_registry_destroy(registry);
  return order.names.empty() ? std::string() : order.names.front();
}

}  // namespace wayland
