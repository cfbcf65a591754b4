// Lists of child records and the queue of pending commands.
#define TVX_MODULE "list"
#include "list_impl.h"

#include <algorithm>
#include <atomic>
#include <cstdlib>

namespace {

// Every header takes a generation no other header had: a header that gets
// the contents of another one (a record reset by swapping in a fresh copy)
// never ends up with the number an iterator of its old contents holds.
std::atomic<unsigned> g_generations{0};

// Links a node that is not linked at the end of the ring.
void link_last(list_header *header, list *node) {
    if (!header->first) {
        node->next = node->prev = node;
        header->first = node;
        header->count = 1;
        return;
    }
    list *last = header->first->prev;
    node->prev = last;
    node->next = header->first;
    last->next = node;
    header->first->prev = node;
    header->count = (header->count < 0 ? 0 : header->count) + 1;
}

void unlink(list_header *header, list *node) {
    if (node->next == node) {
        header->first = nullptr;
        header->count = 0;
    } else {
        node->prev->next = node->next;
        node->next->prev = node->prev;
        if (header->first == node)
            header->first = node->next;
        if (header->count > 0)
            header->count--;
    }
    node->next = node->prev = nullptr;
}

// Keeps a node the list itself took out of the ring until the list is
// destroyed: an iterator standing on it then ends instead of reading freed
// memory.  Its value is no longer the list's.
void retire(list_header *header, list *node) {
    node->next = nullptr;
    node->value = nullptr;
    node->prev = header->retired;
    header->retired = node;
}

// Hands a command's item over where it goes once the command leaves its
// queue: the item of a kept removal joins `removed` on the node the command
// carried; anything else goes with the command.
void hand_over(pending_command *command, list_header *removed) {
    if (removed && command && command->kept && pending_command_is_removal(command->kind)) {
        list *kept = command->kept;
        command->kept = nullptr;
        kept->value = command->item;
        command->item = nullptr;
        link_last(removed, kept);
    }
}

// A command node out of the ring: freed with its command, the node kept as
// a retired one (an iterator may stand on it).
void discard(list_header *queue, list *node) {
    if (queue->destroy && node->value)
        queue->destroy(node->value);
    retire(queue, node);
}

// A command node out of the ring joins the commands the queue holds.
void hold(list_header *queue, list *node) {
    node->next = nullptr;
    node->prev = queue->held;
    queue->held = node;
}

// Takes the held nodes out of their chain, oldest first.
std::vector<list *> take_held(list_header *queue) {
    std::vector<list *> nodes;
    for (list *node = queue->held; node; node = node->prev)
        nodes.push_back(node);
    queue->held = nullptr;
    std::reverse(nodes.begin(), nodes.end());
    return nodes;
}

// A command out of the ring that acted for good: an accepted removal whose
// item goes with it stays held where the rules say so; otherwise the
// command goes (its kept item handed over).
void let_go(list_header *queue, list *node, const pending_rules &rules) {
    auto *command = static_cast<pending_command *>(node->value);
    const bool kept = command->kept && rules.removed;
    if (pending_command_is_removal(command->kind) && !kept && rules.hold_removals) {
        command->accepted = pending_acted;
        hold(queue, node);
        return;
    }
    hand_over(command, rules.removed);
    discard(queue, node);
}

// Takes a command out of its queue, once the server accepted it or when
// the queue is dropped: the item of a kept removal joins `removed` on the
// node the command carried; the rest goes with the command.
void release_command(list_header *queue, list *node, list_header *removed) {
    unlink(queue, node);
    hand_over(static_cast<pending_command *>(node->value), removed);
    discard(queue, node);
}

// Before a save sends the queue: a held command of another entry into the
// creation returns to the head of the queue (the server dropped what it
// did); one of a creation that was committed acted for good.
void review_held(list_header *queue, const pending_rules &rules) {
    std::vector<list *> again;
    for (list *node : take_held(queue)) {
        auto *command = static_cast<pending_command *>(node->value);
        if (command->accepted == pending_acted || (rules.creation && command->accepted == rules.creation)) {
            hold(queue, node);
        } else if (rules.creation) {
            command->accepted = 0;
            again.push_back(node);
        } else {
            let_go(queue, node, rules);
        }
    }
    // Each goes in front of the ones after it, so that they keep their order
    // ahead of the commands that never went.
    for (auto it = again.rbegin(); it != again.rend(); ++it) {
        link_last(queue, *it);
        queue->first = *it;
    }
}

// Frees the ring's nodes with their values and the retired nodes; the held
// commands stay.  The ring is empty, count -1, under a new generation.
void drop_ring(list_header *header) {
    list *node = header->first;
    if (node) {
        // Open the ring first so that the walk ends at the last node.
        node->prev->next = nullptr;
        while (node) {
            list *next = node->next;
            list_destroy(node, header->destroy);
            node = next;
        }
    }
    for (list *r = header->retired; r;) {
        list *older = r->prev;
        free(r);
        r = older;
    }
    header->retired = nullptr;
    header->first = nullptr;
    header->count = -1;
    header->generation = list_generation_next();
}

list *find_value(const list_header *header, const void *value) {
    list *node = header->first;
    if (!node)
        return nullptr;
    do {
        if (node->value == value)
            return node;
        node = node->next;
    } while (node != header->first);
    return nullptr;
}

// A queue and a send function given: false after recording which is missing.
bool send_args_given(const list_header *queue, pending_command_send send) {
    if (!queue)
        ERR_ARG("queue");
    if (!send)
        ERR_ARG("send");
    return queue && send;
}

// A list, its queue and an item given: false after recording which is missing.
bool queue_args_given(const list_header *children, const list_header *queue, const void *item) {
    if (!children)
        ERR_ARG("header");
    if (!queue)
        ERR_ARG("queue");
    if (!item)
        ERR_ARG("value");
    return children && queue && item;
}

// Moves the item from the child list to the queue as a removal, with the
// node that keeps it later when `keep` is set.
int remove_to_queue(list_header *children, list_header *queue, void *item, int kind, bool keep) {
    if (!queue_args_given(children, queue, item))
        return -1;
    list *child_node = find_value(children, item);
    if (!child_node)
        return -1;
    pending_command *command = pending_command_create(item, kind);
    list *queue_node = command ? list_create(command) : nullptr;
    if (queue_node && keep && !(command->kept = list_create(nullptr))) {
        free(queue_node);
        queue_node = nullptr;
    }
    if (!queue_node) {
        free(command);
        return -1; // the item stays in its list
    }
    unlink(children, child_node);
    retire(children, child_node);
    link_last(queue, queue_node);
    return 0;
}

} // namespace

unsigned list_generation_next() { return ++g_generations; }

extern "C" {

list_header list_header_init(list_element_destroy destroy) {
    list_header header;
    header.first = nullptr;
    header.count = -1;
    header.destroy = destroy;
    header.retired = nullptr;
    header.generation = list_generation_next();
    header.held = nullptr;
    header.alive = nullptr;
    return header;
}

int list_header_destroy(list_header *header) {
    if (!header) {
        ERR_ARG("header");
        return -1;
    }
    tvx_records_dead(&header->alive);
    for (list *node : take_held(header))
        list_destroy(node, header->destroy);
    drop_ring(header);
    return 0;
}

list *list_create(void *value) {
    auto *node = static_cast<list *>(calloc(1, sizeof(list)));
    if (!node) {
        ERR_MEMORY(sizeof(list));
        return nullptr;
    }
    node->value = value;
    return node;
}

int list_destroy(list *node, list_element_destroy destroy) {
    if (!node) {
        ERR_ARG("list");
        return -1;
    }
    if (destroy && node->value)
        destroy(node->value);
    free(node);
    return 0;
}

int list_append_existing(list_header *header, list *node) {
    if (!header)
        ERR_ARG("header");
    if (!node)
        ERR_ARG("list");
    if (!header || !node)
        return -1;
    link_last(header, node);
    return 0;
}

int list_append(list_header *header, void *value) {
    if (!header) {
        ERR_ARG("header");
        return -1;
    }
    list *node = list_create(value);
    if (!node)
        return -1;
    link_last(header, node);
    return 0;
}

int list_append_not_null(list_header *header, void *value) {
    if (!value) {
        ERR_ARG("value");
        return -1;
    }
    return list_append(header, value);
}

int list_remove(list_header *header, list *node) {
    if (!header)
        ERR_ARG("header");
    if (!node || !node->next)
        ERR_ARG("list");
    if (!header || !node || !node->next)
        return -1;
    unlink(header, node);
    return 0;
}

int list_remove_value(list_header *header, void *value) {
    if (!header)
        ERR_ARG("header");
    if (!value)
        ERR_ARG("data");
    if (!header || !value)
        return -1;
    list *node = find_value(header, value);
    if (!node)
        return -1;
    unlink(header, node);
    retire(header, node); // the value stays the caller's
    return 0;
}

int list_remove_destroy(list_header *header, list *node) {
    if (list_remove(header, node) != 0)
        return -1;
    if (header->destroy && node->value)
        header->destroy(node->value);
    retire(header, node);
    return 0;
}

pending_command *pending_command_create(void *item, int kind) {
    auto *command = static_cast<pending_command *>(calloc(1, sizeof(pending_command)));
    if (!command) {
        ERR_MEMORY(sizeof(pending_command));
        return nullptr;
    }
    command->item = item;
    command->kind = kind;
    return command;
}

int pending_command_free(pending_command *command, list_element_destroy destroy_item) {
    if (!command) {
        ERR_ARG("command");
        return -1;
    }
    if (pending_command_is_removal(command->kind) && destroy_item && command->item)
        destroy_item(command->item);
    free(command->kept);
    free(command);
    return 0;
}

int pending_command_add(list_header *children, list_header *queue, void *item, int kind) {
    if (!queue_args_given(children, queue, item))
        return -1;
    // Everything that can fail is made before anything is linked.
    pending_command *command = pending_command_create(item, kind);
    list *child_node = command ? list_create(item) : nullptr;
    list *queue_node = child_node ? list_create(command) : nullptr;
    if (!queue_node) {
        free(child_node);
        free(command);
        return -1;
    }
    link_last(children, child_node);
    link_last(queue, queue_node);
    return 0;
}

int pending_command_remove(list_header *children, list_header *queue, void *item, int kind) {
    return remove_to_queue(children, queue, item, kind, false);
}

int pending_command_remove_kept(list_header *children, list_header *queue, void *item, int kind) {
    return remove_to_queue(children, queue, item, kind, true);
}

int pending_command_replay(list_header *queue, pending_command_send send, void *context) {
    if (!send_args_given(queue, send))
        return -1;
    list *node = queue->first;
    if (node) {
        do {
            if (send(context, static_cast<pending_command *>(node->value)) != 0)
                return -1; // the queue stays as it was: a later save replays it whole
            node = node->next;
        } while (node != queue->first);
    }
    return list_header_destroy(queue);
}

int pending_command_drain(list_header *queue, pending_command_send send, void *context) {
    return pending_command_drain_into(queue, send, context, nullptr);
}

int pending_command_drain_into(list_header *queue, pending_command_send send, void *context, list_header *removed) {
    pending_rules rules;
    rules.removed = removed;
    return pending_command_send_queue(queue, send, context, rules);
}

int pending_command_clear(list_header *queue, list_header *removed) {
    if (!queue) {
        ERR_ARG("queue");
        return -1;
    }
    pending_command_settle(queue, removed);
    while (queue->first)
        release_command(queue, queue->first, removed);
    return list_header_destroy(queue);
}

int list_splice(list_header *to, list_header *from) {
    if (!to || !from) {
        ERR_ARG("header");
        return -1;
    }
    list *first = from->first;
    if (!first)
        return 0;
    int moved = from->count > 0 ? from->count : 0;
    if (!to->first) {
        to->first = first;
        to->count = moved;
    } else {
        list *last = to->first->prev, *their_last = first->prev;
        last->next = first;
        first->prev = last;
        their_last->next = to->first;
        to->first->prev = their_last;
        to->count = (to->count > 0 ? to->count : 0) + moved;
    }
    from->first = nullptr;
    from->count = 0;
    return 0;
}

} // extern "C"

int pending_command_send_queue(list_header *queue, pending_command_send send, void *context,
                               const pending_rules &rules) {
    if (!send_args_given(queue, send))
        return -1;
    review_held(queue, rules);
    while (queue->first) {
        list *node = queue->first;
        auto *command = static_cast<pending_command *>(node->value);
        if (send(context, command) != 0)
            return -1;
        unlink(queue, node);
        if (rules.creation) {
            command->accepted = rules.creation;
            hold(queue, node);
        } else {
            let_go(queue, node, rules);
        }
    }
    drop_ring(queue);
    return 0;
}

void pending_command_settle(list_header *queue, list_header *removed) {
    if (!queue)
        return;
    for (list *node : take_held(queue)) {
        hand_over(static_cast<pending_command *>(node->value), removed);
        discard(queue, node);
    }
}
