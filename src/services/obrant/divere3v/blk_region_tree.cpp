// The regions of a block domain: a circular list in address order and an AVL
// tree by base, both threaded through the region nodes at the start of every
// region.
#include "services/obrant/divere3v/blk_layout.h"

namespace blk {
namespace {

// Balance is the right subtree's height minus the left's.
void RotateLeft(const Dom& d, Off* slot) {
  Region* r = RegionAt(d, *slot);
  Off right = r->right;
  r->right = RegionAt(d, right)->left;
  RegionAt(d, right)->left = *slot;
  *slot = right;
}

void RotateRight(const Dom& d, Off* slot) {
  Region* r = RegionAt(d, *slot);
  Off left = r->left;
  r->left = RegionAt(d, left)->right;
  RegionAt(d, left)->right = *slot;
  *slot = left;
}

// A double rotation around the grandchild g: the two nodes beside it take
// their balances from g's.
void SettleDouble(const Dom& d, Off g, Off leftNode, Off rightNode) {
  int32_t b = RegionAt(d, g)->balance;
  RegionAt(d, leftNode)->balance = b == 1 ? -1 : 0;
  RegionAt(d, rightNode)->balance = b == -1 ? 1 : 0;
  RegionAt(d, g)->balance = 0;
}

// The subtree at *slot leans two levels to the left; returns whether its
// height went down.
bool FixLeftHeavy(const Dom& d, Off* slot) {
  Off node = *slot;
  Region* r = RegionAt(d, node);
  Off left = r->left;
  Region* l = RegionAt(d, left);
  if (l->balance <= 0) {
    bool shrinks = l->balance == -1;
    RotateRight(d, slot);
    if (shrinks) {
      r->balance = l->balance = 0;
    } else {
      r->balance = -1;
      l->balance = 1;
    }
    return shrinks;
  }
  Off g = l->right;
  RotateLeft(d, &r->left);
  RotateRight(d, slot);
  SettleDouble(d, g, left, node);
  return true;
}

bool FixRightHeavy(const Dom& d, Off* slot) {
  Off node = *slot;
  Region* r = RegionAt(d, node);
  Off right = r->right;
  Region* rr = RegionAt(d, right);
  if (rr->balance >= 0) {
    bool shrinks = rr->balance == 1;
    RotateLeft(d, slot);
    if (shrinks) {
      r->balance = rr->balance = 0;
    } else {
      r->balance = 1;
      rr->balance = -1;
    }
    return shrinks;
  }
  Off g = rr->left;
  RotateRight(d, &r->right);
  RotateLeft(d, slot);
  SettleDouble(d, g, node, right);
  return true;
}

// Returns whether the subtree grew taller.
bool Insert(const Dom& d, Off* slot, Off node) {
  if (*slot == 0) {
    *slot = node;
    return true;
  }
  Region* r = RegionAt(d, *slot);
  if (RegionAt(d, node)->base < r->base) {
    if (!Insert(d, &r->left, node)) return false;
    if (--r->balance == 0) return false;
    if (r->balance == -1) return true;
    FixLeftHeavy(d, slot);
    return false;
  }
  if (!Insert(d, &r->right, node)) return false;
  if (++r->balance == 0) return false;
  if (r->balance == 1) return true;
  FixRightHeavy(d, slot);
  return false;
}

// After the left subtree of *slot lost a level; returns whether *slot did.
bool LeftShrank(const Dom& d, Off* slot) {
  Region* r = RegionAt(d, *slot);
  if (++r->balance == 1) return false;
  if (r->balance == 0) return true;
  return FixRightHeavy(d, slot);
}

bool RightShrank(const Dom& d, Off* slot) {
  Region* r = RegionAt(d, *slot);
  if (--r->balance == -1) return false;
  if (r->balance == 0) return true;
  return FixLeftHeavy(d, slot);
}

bool RemoveMax(const Dom& d, Off* slot, Off* removed) {
  Region* r = RegionAt(d, *slot);
  if (r->right == 0) {
    *removed = *slot;
    *slot = r->left;
    return true;
  }
  if (!RemoveMax(d, &r->right, removed)) return false;
  return RightShrank(d, slot);
}

bool Remove(const Dom& d, Off* slot, Off base) {
  if (*slot == 0) return false;
  Region* r = RegionAt(d, *slot);
  if (base < r->base) return Remove(d, &r->left, base) && LeftShrank(d, slot);
  if (base > r->base) return Remove(d, &r->right, base) && RightShrank(d, slot);
  if (r->left == 0 || r->right == 0) {
    *slot = r->left != 0 ? r->left : r->right;
    return true;
  }
  // Two children: the in-order predecessor takes the node's place.
  Off predecessor;
  bool shrank = RemoveMax(d, &r->left, &predecessor);
  Region* p = RegionAt(d, predecessor);
  p->left = r->left;
  p->right = r->right;
  p->balance = r->balance;
  *slot = predecessor;
  return shrank && LeftShrank(d, slot);
}

Off* SlotOf(const Dom& d, Off node) {
  Off* slot = &d.h->root;
  Off base = RegionAt(d, node)->base;
  while (*slot != 0 && *slot != node) {
    Region* r = RegionAt(d, *slot);
    slot = base < r->base ? &r->left : &r->right;
  }
  return slot;
}

}  // namespace

Off FindRegion(const Dom& d, Off position) {
  Off node = d.h->root;
  while (node != 0) {
    Region* r = RegionAt(d, node);
    if (position < r->base)
      node = r->left;
    else if (position - r->base < r->size)
      return node;
    else
      node = r->right;
  }
  return 0;
}

Off FloorRegion(const Dom& d, Off base) {
  Off node = d.h->root, best = 0;
  while (node != 0) {
    Region* r = RegionAt(d, node);
    if (r->base <= base) {
      best = node;
      node = r->right;
    } else {
      node = r->left;
    }
  }
  return best;
}

Off LowestRegion(const Dom& d) {
  Off node = d.h->root;
  while (node != 0 && RegionAt(d, node)->left != 0) node = RegionAt(d, node)->left;
  return node;
}

void InsertRegionNode(Dom& d, Off node) { Insert(d, &d.h->root, node); }

void RemoveRegionNode(Dom& d, Off node) {
  Region* r = RegionAt(d, node);
  Remove(d, &d.h->root, r->base);
  RegionAt(d, r->prev)->next = r->next;
  RegionAt(d, r->next)->prev = r->prev;
}

void ReplaceRegionNode(Dom& d, Off oldNode, Off newNode) {
  *SlotOf(d, oldNode) = newNode;
  Region* o = RegionAt(d, oldNode);
  Region* n = RegionAt(d, newNode);
  n->left = o->left;
  n->right = o->right;
  n->balance = o->balance;
  if (o->next == oldNode) {
    n->next = n->prev = newNode;
    return;
  }
  n->next = o->next;
  n->prev = o->prev;
  RegionAt(d, o->prev)->next = newNode;
  RegionAt(d, o->next)->prev = newNode;
}

}  // namespace blk
