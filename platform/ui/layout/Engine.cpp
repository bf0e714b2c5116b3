/*
 * Turns constraints between views into frames. constraintsByScope walks a view tree and files
 * active constraints under their scope, the view in whose coordinates they are solved. For one
 * scope, solveScope lists the views involved, states their constraints to a Solver and writes the
 * rounded results back as frames. The solved system stays cached on the scope, and while its key
 * and views are the same a new pass only suggests the scope's new size. constrainedFittingSize
 * builds an uncached system instead, in which the scope's own size is pulled towards zero and the
 * content holds it open.
 */
#include "ui/layout/Engine.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <optional>
#include <sstream>

#include "foundation/Log.h"
#include "ui/layout/Solver.h"

namespace plat::layout {

namespace {

// What a frame nobody constrains keeps: the weakest wish, so that a view left free by its
// constraints stays where it was rather than jumping to zero.
constexpr double kStayPriority = 1;
// The platform's priority for a fitting size's pull towards zero.
constexpr double kFittingPriority = 50;
// The scope's own size against its content (the platform's window-size priority).
constexpr double kScopeSizePriority = 999;

// Starts at a itself, so a constraint between a view and something inside it is solved in that
// view. Views of separate trees give null, and gather then drops the constraint.
const View* commonAncestor(const View* a, const View* b) {
    for (const View* x = a; x; x = x->superview())
        if (b->isDescendantOf(x)) return x;
    return nullptr;
}

// A second view that no longer exists reads as none, so its constraint is treated from then on as
// one about the first view alone.
bool namesOneView(const LayoutConstraint& c) {
    auto a = c.firstItem.lock(), b = c.secondItem.lock();
    return !b || b == a || c.secondAttribute == LayoutAttribute::NotAnAttribute;
}

const View* scopeOf(const LayoutConstraint& c) {
    auto a = c.firstItem.lock();
    if (!a) return nullptr;
    // A view's own width or height is solved in its superview, together with the constraints that
    // place it there. A view without a superview has no such scope.
    if (namesOneView(c)) return a->superview();
    auto b = c.secondItem.lock();
    return commonAncestor(a.get(), b.get());
}

// A rectangle of the scope's coordinates with its origin at the bounds' top left, y down.
Rect topDown(const View& scope, const Rect& r) {
    // In an unflipped scope 100 high with its origin at 0, a rect at y 10 with height 20 has maxY
    // 30 and becomes y 70.
    Rect b = scope.bounds();
    return scope.isFlipped() ? Rect(r.x() - b.x(), r.y() - b.y(), r.width(), r.height())
                             : Rect(r.x() - b.x(), b.maxY() - r.maxY(), r.width(), r.height());
}

// The inverse of topDown: in the same scope of height 100, y 70 with height 20 goes back to 100 -
// 70 - 20 = 10.
Rect native(const View& scope, const Rect& r) {
    Rect b = scope.bounds();
    return scope.isFlipped() ? Rect(r.x() + b.x(), r.y() + b.y(), r.width(), r.height())
                             : Rect(r.x() + b.x(), b.maxY() - r.y() - r.height(), r.width(), r.height());
}

// A view of a scope's system. Held weakly: a scope keeps its last system (ScopeCache), and a view
// may go while its scope stays.
struct Item {
    std::weak_ptr<View> view;  // none for the scope itself
    // True when the solver decides the frame; otherwise the values in fixed enter the equations as
    // constants.
    bool variable = false;
    // -1 means no variable was made. The scope's l and t stay that way, since its origin is the
    // constant zero.
    Variable l = -1, t = -1, w = -1, h = -1;
    Rect fixed;
    // Steps up to the scope, by which apply puts outer views before inner ones.
    int depth = 0;
};

std::string describe(const LayoutConstraint& c) {
    static const char* names[] = {"notAnAttribute", "left",   "right",   "top",     "bottom",        "leading",       "trailing",
                                  "width",          "height", "centerX", "centerY", "lastBaseline", "firstBaseline"};
    auto name = [&](LayoutAttribute a) {
        int i = int(a);
        return i >= 0 && i <= 12 ? names[i] : "?";
    };
    auto viewName = [](const std::shared_ptr<View>& v) {
        if (!v) return std::string("nil");
        std::ostringstream s;
        s << v->className();
        if (v->identifier()) s << " '" << *v->identifier() << "'";
        return s.str();
    };
    std::ostringstream s;
    s << "<NSLayoutConstraint " << viewName(c.firstItem.lock()) << "." << name(c.firstAttribute)
      << (c.relation == LayoutRelation::Equal ? " == " : c.relation == LayoutRelation::LessThanOrEqual ? " <= " : " >= ");
    if (auto second = c.secondItem.lock(); second && c.secondAttribute != LayoutAttribute::NotAnAttribute)
        s << c.multiplier << "*" << viewName(second) << "." << name(c.secondAttribute) << " + ";
    s << c.constant << " @" << c.priority << ">";
    return s.str();
}

}  // namespace

// The last system solved in a scope, kept while the same constraints over the same views are
// solved again (a window's resize moves only the scope's size).
struct ScopeCache {
    std::vector<double> key;
    std::unique_ptr<Solver> solver;
    std::vector<Item> items;  // [0] is the scope
};

namespace {

// Call collect once and then build with the same constraints: build needs the items collect made,
// and looks up views in the index it filled.
class System {
public:
    System(const View& scope, bool fitting) : scope_(scope), fitting_(fitting) {}

    // Items and their variables for the constraints; the key that tells one system from another.
    // Items and their variables for the constraints; the key that tells one system from another:
    // each constraint with both its views, then what each view brings (its fixed frame, or its
    // intrinsic size and priorities). Views are told by address here; a cached system is reused
    // only while its views are the same objects (sameViews).
    void collect(const std::vector<ConstraintPtr>& constraints, std::vector<double>& key) {
        Item own;
        own.variable = true;
        // The scope must come first: the code below recognises it by being the front item.
        items.push_back(own);
        index_[&scope_] = 0;
        auto address = [](const std::weak_ptr<View>& view) {
            return double(reinterpret_cast<std::uintptr_t>(view.lock().get()));
        };
        for (auto& c : constraints) {
            for (auto& weak : {c->firstItem, c->secondItem}) {
                auto v = weak.lock();
                // A view named by several constraints gets one item, and so one set of variables
                // that ties those constraints together.
                if (!v || index_.count(v.get())) continue;
                Item item;
                item.view = v;
                // A view that still uses its autoresizing mask, or lies outside the scope, can be
                // referred to but is not moved.
                item.variable = !v->translatesAutoresizingMaskIntoConstraints() && v->isDescendantOf(&scope_);
                if (!item.variable) item.fixed = topDown(scope_, scope_.convertRect(v->bounds(), v.get()));
                for (const View* a = v.get(); a && a != &scope_; a = a->superview()) ++item.depth;
                index_[v.get()] = items.size();
                items.push_back(item);
            }
            key.insert(key.end(), {double(reinterpret_cast<std::uintptr_t>(c.get())), double(c->firstAttribute),
                                   double(c->secondAttribute), double(c->relation), c->multiplier, c->constant,
                                   c->priority, address(c->firstItem), address(c->secondItem)});
        }
        for (auto& item : items) {
            if (&item == &items.front()) continue;
            // The flag goes first because what follows differs in length: four numbers for a fixed
            // view, six for a variable one.
            key.push_back(item.variable);
            if (!item.variable) {
                key.insert(key.end(), {item.fixed.x(), item.fixed.y(), item.fixed.width(), item.fixed.height()});
                continue;
            }
            auto view = item.view.lock();
            // As part of the key, a changed intrinsic size makes solveScope build the system anew.
            Size s = view->intrinsicContentSize();
            key.insert(key.end(), {s.width, s.height, view->contentHuggingPriority(Orientation::Horizontal),
                                   view->contentHuggingPriority(Orientation::Vertical),
                                   view->contentCompressionResistancePriority(Orientation::Horizontal),
                                   view->contentCompressionResistancePriority(Orientation::Vertical)});
        }
    }

    bool anyVariableView() const {
        // The scope is skipped because it is variable itself and would make the answer true for
        // every system.
        return std::any_of(items.begin() + 1, items.end(), [](const Item& i) { return i.variable; });
    }

    // width matters only when fitting, where a negative value leaves the width open.
    void build(Solver& solver, const std::vector<ConstraintPtr>& constraints, double width) {
        Size now = scope_.bounds().size;
        for (auto& item : items) {
            if (!item.variable) continue;
            const bool isScope = &item == &items.front();
            if (!isScope) item.l = solver.newVariable(), item.t = solver.newVariable();
            item.w = solver.newVariable(), item.h = solver.newVariable();
            solver.addConstraint(Expression(item.w), Relation::GreaterOrEqual, Expression(0.0));
            solver.addConstraint(Expression(item.h), Relation::GreaterOrEqual, Expression(0.0));
            if (isScope) continue;
            // Collected in this pass: the view is there.
            auto view = item.view.lock();
            Rect current = topDown(scope_, scope_.convertRect(view->bounds(), view.get()));
            // These wishes have the lowest priority that add lets a constraint have, so they
            // settle just what the constraints leave open.
            solver.addConstraint(Expression(item.l), Relation::Equal, Expression(current.x()), kStayPriority);
            solver.addConstraint(Expression(item.t), Relation::Equal, Expression(current.y()), kStayPriority);
            solver.addConstraint(Expression(item.w), Relation::Equal, Expression(current.width()), kStayPriority);
            solver.addConstraint(Expression(item.h), Relation::Equal, Expression(current.height()), kStayPriority);
            Size intrinsic = view->intrinsicContentSize();
            auto hold = [&](Variable v, double size, Orientation o) {
                // Written as a negation so that NaN is skipped along with negative sizes, which
                // stand for no intrinsic size on that axis.
                if (!(size >= 0) || !std::isfinite(size)) return;
                // One intrinsic size becomes two wishes. For a width of 80, hugging 250 and
                // resistance 750, growing past 80 violates a wish of 250, while shrinking below it
                // violates one of 750; the view therefore stretches more readily than it is
                // squeezed.
                solver.addConstraint(Expression(v), Relation::LessOrEqual, Expression(size),
                                     view->contentHuggingPriority(o));
                solver.addConstraint(Expression(v), Relation::GreaterOrEqual, Expression(size),
                                     view->contentCompressionResistancePriority(o));
            };
            hold(item.w, intrinsic.width, Orientation::Horizontal);
            hold(item.h, intrinsic.height, Orientation::Vertical);
        }
        // Constraints come after the loop because they may name any item, whose variables must
        // exist by then.
        for (auto& c : constraints) add(solver, *c);
        Item& scope = items.front();
        if (fitting_) {
            // A given width is imposed and the height follows from it. Without one, both are
            // pulled to zero weakly enough for content of higher priority to keep them open.
            if (width >= 0) solver.addConstraint(Expression(scope.w), Relation::Equal, Expression(width));
            else solver.addConstraint(Expression(scope.w), Relation::Equal, Expression(0.0), kFittingPriority);
            solver.addConstraint(Expression(scope.h), Relation::Equal, Expression(0.0), kFittingPriority);
        } else {
            // Edit variables let solveScope suggest another size later without building again.
            // Their priority stays below required, so required constraints win over the scope's
            // size.
            solver.addEditVariable(scope.w, kScopeSizePriority);
            solver.addEditVariable(scope.h, kScopeSizePriority);
            solver.suggestValue(scope.w, now.width);
            solver.suggestValue(scope.h, now.height);
        }
    }

private:
    Expression attribute(const Item& item, LayoutAttribute a) const {
        // Compares addresses, so callers must pass a reference into items; a copy of the scope's
        // item would be taken for a view with variables of -1.
        const bool isScope = &item == &items.front();
        Expression l, t, w, h;
        if (item.variable) {
            l = isScope ? Expression(0.0) : Expression(item.l);
            t = isScope ? Expression(0.0) : Expression(item.t);
            w = Expression(item.w);
            h = Expression(item.h);
        } else {
            l = Expression(item.fixed.x()), t = Expression(item.fixed.y());
            w = Expression(item.fixed.width()), h = Expression(item.fixed.height());
        }
        auto sum = [](Expression a, const Expression& b, double k) {
            for (auto& term : b.terms) a.terms.push_back({term.variable, term.coefficient * k});
            a.constant += b.constant * k;
            return a;
        };
        using A = LayoutAttribute;
        switch (a) {
        case A::Left:
        case A::Leading: return l;
        case A::Right:
        // For a view at left 10 with width 40, right is 10 + 40 = 50 and centerX is 10 + 40 * 0.5
        // = 30.
        case A::Trailing: return sum(l, w, 1);
        case A::Top: return t;
        // y grows downward here, so bottom is top plus height. Both baselines are taken to be the
        // bottom edge.
        case A::Bottom:
        case A::LastBaseline:
        case A::FirstBaseline: return sum(t, h, 1);
        case A::Width: return w;
        case A::Height: return h;
        case A::CenterX: return sum(l, w, 0.5);
        case A::CenterY: return sum(t, h, 0.5);
        default: return Expression(0.0);
        }
    }

    void add(Solver& solver, LayoutConstraint& c) {
        auto first = c.firstItem.lock();
        if (!first || c.firstAttribute == LayoutAttribute::NotAnAttribute) return;
        const Item& a = items[index_.at(first.get())];
        Expression lhs = attribute(a, c.firstAttribute);
        // For a width equal to 0.5 times another plus 10, a fixed other view 200 wide makes the
        // right side the constant 110. If that view is variable, its width stays in as a term with
        // coefficient 0.5, beside the constant 10.
        Expression rhs(c.constant);
        bool moves = a.variable;
        if (!namesOneView(c)) {
            const Item& b = items[index_.at(c.secondItem.lock().get())];
            moves = moves || b.variable;
            for (auto& term : attribute(b, c.secondAttribute).terms)
                rhs.terms.push_back({term.variable, term.coefficient * c.multiplier});
            rhs.constant += attribute(b, c.secondAttribute).constant * c.multiplier;
        }
        // Between views that keep their own frames there is nothing to solve.
        if (!moves) return;
        Relation r = c.relation == LayoutRelation::Equal ? Relation::Equal
                     : c.relation == LayoutRelation::LessThanOrEqual ? Relation::LessOrEqual
                                                                     : Relation::GreaterOrEqual;
        // A priority of 0 becomes 1, and one that is not finite counts as required.
        double priority = std::isfinite(c.priority) ? std::clamp(c.priority, 1.0, kRequired) : kRequired;
        // A negative result means the solver did not take the constraint, and layout goes on
        // without it. The flag on the constraint keeps later builds from logging it again.
        if (solver.addConstraint(lhs, r, rhs, priority) < 0 && !c.reportedUnsatisfiable) {
            c.reportedUnsatisfiable = true;
            log("Unable to simultaneously satisfy constraints. Will attempt to recover by breaking " + describe(c));
        }
    }

    // A reference, so a System must not outlive its scope.
    const View& scope_;
    bool fitting_;
    std::map<const View*, std::size_t> index_;

public:
    std::vector<Item> items;
};

bool apply(View& scope, const Solver& solver, std::vector<Item> items) {
    // Outer views go first: an inner view's frame is converted into its superview's coordinates,
    // which must already have moved. The items are a copy, so sorting leaves the cache's order
    // alone, on which sameViews depends.
    std::stable_sort(items.begin() + 1, items.end(), [](const Item& a, const Item& b) { return a.depth < b.depth; });
    bool moved = false;
    for (auto it = items.begin() + 1; it != items.end(); ++it) {
        auto view = it->view.lock();
        // With a cached system a view may have gone or left the scope since it was collected.
        if (!it->variable || !view || !view->isDescendantOf(&scope)) continue;
        auto whole = [&](Variable v) { return std::round(solver.value(v)); };
        Rect inScope = native(scope, Rect(whole(it->l), whole(it->t), std::max(0.0, whole(it->w)), std::max(0.0, whole(it->h))));
        View* super = view->superview();
        // Results are in the scope's coordinates, but a frame is in the superview's, which differ
        // for views nested deeper.
        Rect frame = super == &scope ? inScope : super->convertRect(inScope, &scope);
        // A frame that is already right is not set again, so a settled scope returns false.
        if (!(frame == view->frame())) {
            view->setFrame(frame);
            moved = true;
        }
    }
    return moved;
}

// Whether a cached system's views are the very views of this one, none gone: a view made where a
// freed one was has its address, not its identity.
bool sameViews(const std::vector<Item>& cached, const std::vector<Item>& now) {
    if (cached.size() != now.size()) return false;
    // Starts at 1 because the scope's item holds no view and would count as expired.
    for (std::size_t i = 1; i < now.size(); ++i) {
        const auto& a = cached[i].view;
        const auto& b = now[i].view;
        // Neither pointer ordering before the other means both share one owner, which holds even
        // where an address has been reused.
        if (a.expired() || a.owner_before(b) || b.owner_before(a)) return false;
    }
    return true;
}

std::vector<ConstraintPtr> activeConstraints(const View& view) {
    std::vector<ConstraintPtr> out;
    for (auto& c : view.constraints())
        if (c->active && !c->firstItem.expired()) out.push_back(c);
    return out;
}

void gather(View& view, View& root, ScopeMap& out) {
    for (auto& c : activeConstraints(view)) {
        // A constraint may be held by a different view than its scope, so the scope is worked out
        // here. One whose scope lies outside root is left out.
        const View* scope = scopeOf(*c);
        if (scope && scope->isDescendantOf(&root)) out[scope].push_back(c);
    }
    for (auto& sub : view.subviews()) gather(*sub, root, out);
}

}  // namespace

ScopeMap constraintsByScope(View& root) {
    ScopeMap out;
    gather(root, root, out);
    return out;
}

bool solveScope(View& scope, const std::vector<ConstraintPtr>& constraints) {
    System system(scope, false);
    std::vector<double> key;
    system.collect(constraints, key);
    if (!system.anyVariableView()) return false;
    auto& cache = scope.layoutCache();
    // Any difference in constraints, fixed frames or intrinsic sizes changes the key and discards
    // the old solver.
    if (!cache || cache->key != key || !cache->solver || !sameViews(cache->items, system.items)) {
        cache = std::make_shared<ScopeCache>();
        cache->key = std::move(key);
        cache->solver = std::make_unique<Solver>();
        system.build(*cache->solver, constraints, -1);
        // Copied after build, which fills in the variables that later suggestions and apply read.
        cache->items = system.items;
    } else {
        // The same system: only the scope's size may have moved.
        Size now = scope.bounds().size;
        cache->solver->suggestValue(cache->items.front().w, now.width);
        cache->solver->suggestValue(cache->items.front().h, now.height);
    }
    return apply(scope, *cache->solver, cache->items);
}

std::optional<Size> constrainedFittingSize(const View& view, double width) {
    std::vector<ConstraintPtr> constraints;
    ScopeMap all;
    gather(const_cast<View&>(view), const_cast<View&>(view), all);
    if (auto it = all.find(&view); it != all.end()) constraints = it->second;
    // The view's constraints on its own size count too.
    for (auto& c : activeConstraints(view))
        if (namesOneView(*c) && c->firstItem.lock().get() == &view) constraints.push_back(c);
    // No value, rather than a zero size, tells the caller that constraints do not determine a size
    // here.
    if (constraints.empty()) return std::nullopt;
    System system(view, true);
    std::vector<double> key;
    system.collect(constraints, key);
    if (!system.anyVariableView()) return std::nullopt;
    Solver solver;
    system.build(solver, constraints, width);
    // Rounds up so that content is not cut, but forgives solver noise: 100.0000001 gives 100,
    // while 100.2 gives 101.
    return Size{std::ceil(solver.value(system.items.front().w) - 1e-6), std::ceil(solver.value(system.items.front().h) - 1e-6)};
}

}  // namespace plat::layout
