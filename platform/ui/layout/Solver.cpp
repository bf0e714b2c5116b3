/*
 * Solves linear constraints by keeping a simplex tableau: each row gives one basic symbol in terms
 * of non-basic ones, which count as zero, so a row's constant is its symbol's current value.
 * Adding a constraint builds a row, picks a symbol to solve it for, substitutes that through the
 * tableau and then lowers an objective of weighted errors. Suggesting a value for an edit variable
 * only shifts constants, after which a dual pass repairs the rows that went negative. The tableau,
 * the objective and the queue of negative rows share one state, and substitution must reach all of
 * them to keep them consistent.
 */
#include "ui/layout/Solver.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace plat::layout {

namespace {

// Coefficients smaller than this are dropped as rounding residue; left in a row, they could be
// picked as pivots and divided by.
constexpr double kEpsilon = 1.0e-8;
// Above every sum of weighed errors a layout can make.
constexpr double kRequiredStrength = 1.0e9;

bool nearZero(double v) { return std::fabs(v) < kEpsilon; }

// External symbols stand for the caller's variables and may take either sign, while slack and
// error symbols must stay at zero or above. A dummy marks a required equality, and the optimizing
// loops never let one enter the basis.
enum class Kind { Invalid, External, Slack, Error, Dummy };

using Symbol = int;  // 0: none

// A row of the tableau: basic symbol = constant + sum(coefficient * symbol).
struct Row {
    double constant = 0;
    std::map<Symbol, double> cells;

    double add(double v) { return constant += v; }
    // Adds to a coefficient already there and erases the cell when the sum cancels, so 0.5
    // followed by -0.5 leaves no cell. Code that walks the cells relies on finding only real
    // coefficients.
    void insert(Symbol s, double c) {
        auto [it, fresh] = cells.emplace(s, c);
        if (!fresh) it->second += c;
        if (nearZero(it->second)) cells.erase(it);
    }
    void insert(const Row& other, double c) {
        constant += other.constant * c;
        for (auto& [s, v] : other.cells) insert(s, v * c);
    }
    void remove(Symbol s) { cells.erase(s); }
    void reverseSign() {
        constant = -constant;
        for (auto& cell : cells) cell.second = -cell.second;
    }
    // Rewrites `0 = constant + ... + c*s + ...` as `s = ...`.
    void solveFor(Symbol s) {
        // The symbol must have a cell, or at() throws. For example, 0 = 6 + 2s - 4t has the factor
        // -0.5 and becomes s = -3 + 2t.
        double coefficient = -1.0 / cells.at(s);
        cells.erase(s);
        constant *= coefficient;
        for (auto& cell : cells) cell.second *= coefficient;
    }
    // Rewrites `lhs = ... + c*rhs + ...` as `rhs = ...`.
    void solveFor(Symbol lhs, Symbol rhs) {
        // Moving the old basic symbol to the right side gives the zero form the other overload
        // expects: a = 4 + 2b becomes 0 = 4 + 2b - a, then b = -2 + 0.5a.
        insert(lhs, -1.0);
        solveFor(rhs);
    }
    double coefficientFor(Symbol s) const {
        auto it = cells.find(s);
        return it == cells.end() ? 0.0 : it->second;
    }
    void substitute(Symbol s, const Row& row) {
        auto it = cells.find(s);
        if (it == cells.end()) return;
        // The coefficient is copied out first because erasing the cell invalidates the iterator.
        double c = it->second;
        cells.erase(it);
        insert(row, c);
    }
};

// The symbols a constraint brought into the tableau, by which it is found again for removal or
// editing. A required constraint has only a marker; a weighted one also has an error symbol in the
// second place.
struct Tag {
    Symbol marker = 0, other = 0;
};

struct Stored {
    Tag tag;
    // Kept so that removal subtracts exactly the weight that was added to the objective.
    double strength = 0;
};

}  // namespace

// A priority of 250 weighs 10, 500 weighs 100 and 750 weighs 1000; anything below 1 is weighed as
// 1. The negated comparison also sends NaN to the required strength.
double strengthOf(double priority) {
    if (!(priority < kRequired)) return kRequiredStrength;
    return std::pow(10.0, std::max(priority, 1.0) / 250.0);
}

struct Solver::State {
    // Entry 0 is taken from the start, so no real symbol gets the number 0 that means none.
    std::vector<Kind> kinds{Kind::Invalid};
    std::vector<Symbol> variables;  // variable -> its external symbol
    std::map<Symbol, Row> rows;
    std::map<int, Stored> constraints;
    int nextHandle = 1;
    struct Edit {
        int handle;
        Tag tag;
        double constant;
    };
    std::map<Variable, Edit> edits;
    // Work list of restricted basic symbols whose constants fell below zero. Entries can go stale,
    // so the dual pass checks each one again.
    std::vector<Symbol> infeasible;
    Row objective;
    // A second goal, present only during the artificial-variable pass, which substitution must
    // rewrite along with the rows.
    std::unique_ptr<Row> artificial;
    // Points into the owning Solver, which can be neither copied nor moved, so the address stays
    // good.
    bool* healthy = nullptr;

    // Numbers are handed out in rising order and not reused, so the order of the maps is the order
    // of creation.
    Symbol make(Kind k) {
        kinds.push_back(k);
        return Symbol(kinds.size() - 1);
    }
    Kind kind(Symbol s) const { return kinds[std::size_t(s)]; }
    bool pivotable(Symbol s) const { return kind(s) == Kind::Slack || kind(s) == Kind::Error; }

    // A bound on pivots per call: a simplex over n rows ends well within it unless it cycles.
    std::size_t pivotBound() const { return 1000 + 50 * (rows.size() + kinds.size()); }

    // Builds the zero form of a constraint, adds its slack, error or dummy symbols, and charges
    // new errors to the objective. The result has a constant of zero or more.
    Row createRow(const Expression& e, Relation relation, double strength, Tag& tag) {
        Row row;
        row.constant = e.constant;
        for (auto& t : e.terms) {
            if (nearZero(t.coefficient)) continue;
            Symbol s = variables.at(std::size_t(t.variable));
            // Rows may name only non-basic symbols, so a variable that is basic is replaced by its
            // row.
            if (auto it = rows.find(s); it != rows.end()) row.insert(it->second, t.coefficient);
            else row.insert(s, t.coefficient);
        }
        const bool required = strength >= kRequiredStrength;
        if (relation != Relation::Equal) {
            // For x <= 10 the row is x - 10 + slack, for x >= 10 it is x - 10 - slack; the error
            // of a weighted constraint takes the opposite sign and so absorbs the violation.
            double c = relation == Relation::LessOrEqual ? 1.0 : -1.0;
            Symbol slack = make(Kind::Slack);
            tag.marker = slack;
            row.insert(slack, c);
            if (!required) {
                Symbol error = make(Kind::Error);
                tag.other = error;
                row.insert(error, -c);
                objective.insert(error, strength);
            }
        } else if (!required) {
            // One error measures the excess and the other the shortfall: with a weighted x = 10
            // and x at 13, plus is 3 and minus is 0.
            Symbol plus = make(Kind::Error), minus = make(Kind::Error);
            tag.marker = plus;
            tag.other = minus;
            row.insert(plus, -1.0);
            row.insert(minus, 1.0);
            objective.insert(plus, strength);
            objective.insert(minus, strength);
        } else {
            Symbol dummy = make(Kind::Dummy);
            tag.marker = dummy;
            row.insert(dummy, 1.0);
        }
        // With a constant of zero or more, solving for a symbol whose coefficient is negative
        // gives it a feasible value. If x is fixed at 4, x <= 10 gives -6 + slack, which flips to
        // 6 - slack, so slack = 6.
        if (row.constant < 0) row.reverseSign();
        return row;
    }

    // An external symbol suits any row because its sign is free. Otherwise only the constraint's
    // own new symbols qualify, and only with a negative coefficient; 0 sends the caller to the
    // artificial variable.
    Symbol chooseSubject(const Row& row, const Tag& tag) const {
        for (auto& [s, c] : row.cells)
            if (kind(s) == Kind::External) return s;
        if (tag.marker && pivotable(tag.marker) && row.coefficientFor(tag.marker) < 0) return tag.marker;
        if (tag.other && pivotable(tag.other) && row.coefficientFor(tag.other) < 0) return tag.other;
        return 0;
    }

    bool allDummies(const Row& row) const {
        return std::all_of(row.cells.begin(), row.cells.end(), [&](auto& cell) { return kind(cell.first) == Kind::Dummy; });
    }

    void substitute(Symbol s, const Row& row) {
        for (auto& [basic, r] : rows) {
            r.substitute(s, row);
            // External rows may go negative, so only restricted ones are queued for repair.
            if (kind(basic) != Kind::External && r.constant < 0) infeasible.push_back(basic);
        }
        objective.substitute(s, row);
        if (artificial) artificial->substitute(s, row);
    }

    void pivot(Symbol leaving, Symbol entering) {
        // The row leaves the map before the substitution, so it is not rewritten by itself.
        Row row = std::move(rows.at(leaving));
        rows.erase(leaving);
        row.solveFor(leaving, entering);
        substitute(entering, row);
        rows[entering] = std::move(row);
    }

    // Bland's rule (lowest symbol first) keeps degenerate pivots from cycling.
    void optimize(const Row& goal) {
        // The goal is the objective or the artificial row, both rewritten by every pivot, so each
        // round sees the current coefficients.
        for (std::size_t i = 0, bound = pivotBound(); i < bound; ++i) {
            Symbol entering = 0;
            for (auto& [s, c] : goal.cells)
                if (kind(s) != Kind::Dummy && c < 0) {
                    entering = s;
                    break;
                }
            if (!entering) return;
            Symbol leaving = 0;
            double best = std::numeric_limits<double>::max();
            for (auto& [basic, r] : rows) {
                if (kind(basic) == Kind::External) continue;
                double c = r.coefficientFor(entering);
                if (c < 0) {
                    // How far the entering symbol can grow before this row reaches zero: a
                    // constant of 6 and a coefficient of -2 allow 3. The smallest limit must win,
                    // or another row would turn negative.
                    double ratio = -r.constant / c;
                    if (ratio < best) best = ratio, leaving = basic;
                }
            }
            if (!leaving) {
                *healthy = false;  // unbounded objective
                return;
            }
            pivot(leaving, entering);
        }
        *healthy = false;
    }

    void dualOptimize() {
        for (std::size_t i = 0, bound = pivotBound(); !infeasible.empty(); ++i) {
            if (i >= bound) {
                *healthy = false;
                infeasible.clear();
                return;
            }
            Symbol leaving = infeasible.back();
            infeasible.pop_back();
            auto it = rows.find(leaving);
            // Earlier pivots may have removed or repaired this row since it was queued.
            if (it == rows.end() || nearZero(it->second.constant) || it->second.constant >= 0) continue;
            Symbol entering = 0;
            double best = std::numeric_limits<double>::max();
            for (auto& [s, c] : it->second.cells) {
                if (c > 0 && kind(s) != Kind::Dummy) {
                    // Taking the smallest ratio keeps the objective's coefficients from turning
                    // negative: costs of 10 over 2 and 3 over 1 give 5 and 3, so the second symbol
                    // enters.
                    double ratio = objective.coefficientFor(s) / c;
                    if (ratio < best) best = ratio, entering = s;
                }
            }
            if (!entering) {
                *healthy = false;
                continue;
            }
            pivot(leaving, entering);
        }
    }

    bool addWithArtificialVariable(const Row& row) {
        Symbol art = make(Kind::Slack);
        rows[art] = row;
        // Minimizing a copy of the row tests the constraint: only if it reaches zero can the
        // constraint hold beside the others.
        artificial = std::make_unique<Row>(row);
        optimize(*artificial);
        bool success = nearZero(artificial->constant);
        artificial.reset();
        // The artificial symbol can still be basic, and must be pivoted out before it is
        // discarded.
        if (auto it = rows.find(art); it != rows.end()) {
            Row r = std::move(it->second);
            rows.erase(it);
            if (r.cells.empty()) return success;
            Symbol entering = 0;
            for (auto& [s, c] : r.cells)
                if (pivotable(s)) {
                    entering = s;
                    break;
                }
            if (!entering) return false;
            r.solveFor(art, entering);
            substitute(entering, r);
            rows[entering] = std::move(r);
        }
        for (auto& entry : rows) entry.second.remove(art);
        objective.remove(art);
        return success;
    }

    void removeMarkerEffects(Symbol marker, double strength) {
        // A basic error appears in the objective through its row, so the weighted row is
        // subtracted rather than the symbol itself.
        if (auto it = rows.find(marker); it != rows.end()) objective.insert(it->second, -strength);
        else objective.insert(marker, -strength);
    }

    void removeEffects(const Stored& c) {
        if (c.tag.marker && kind(c.tag.marker) == Kind::Error) removeMarkerEffects(c.tag.marker, c.strength);
        if (c.tag.other && kind(c.tag.other) == Kind::Error) removeMarkerEffects(c.tag.other, c.strength);
    }

    // Picks the row to pivot the marker into before removal. Restricted rows come first, by
    // smallest ratio, with negative coefficients preferred; an external row is the last resort,
    // and 0 means that no row holds the marker.
    Symbol markerLeavingRow(Symbol marker) const {
        double r1 = std::numeric_limits<double>::max(), r2 = r1;
        Symbol first = 0, second = 0, third = 0;
        for (auto& [basic, r] : rows) {
            double c = r.coefficientFor(marker);
            if (c == 0) continue;
            if (kind(basic) == Kind::External) {
                if (!third) third = basic;
            } else if (c < 0) {
                double ratio = -r.constant / c;
                if (ratio < r1) r1 = ratio, first = basic;
            } else {
                double ratio = r.constant / c;
                if (ratio < r2) r2 = ratio, second = basic;
            }
        }
        return first ? first : second ? second : third;
    }
};

Solver::Solver() : s_(std::make_unique<State>()) { s_->healthy = &healthy_; }
Solver::~Solver() = default;

Variable Solver::newVariable() {
    s_->variables.push_back(s_->make(Kind::External));
    return Variable(s_->variables.size() - 1);
}

std::size_t Solver::variableCount() const { return s_->variables.size(); }
std::size_t Solver::constraintCount() const { return s_->constraints.size(); }

int Solver::addConstraint(const Expression& lhs, Relation relation, const Expression& rhs, double priority) {
    Expression e = lhs;
    e.constant -= rhs.constant;
    // Moving the right side over leaves one expression to compare with zero; a variable named on
    // both sides is summed when the row is built.
    for (auto& t : rhs.terms) e.terms.push_back({t.variable, -t.coefficient});
    // Bad input is turned away before any symbol is made, so a NaN or an unknown variable cannot
    // reach the tableau.
    if (!std::isfinite(e.constant)) return -1;
    for (auto& t : e.terms)
        if (!std::isfinite(t.coefficient) || t.variable < 0 || std::size_t(t.variable) >= s_->variables.size()) return -1;
    const double strength = strengthOf(priority);
    Tag tag;
    Row row = s_->createRow(e, relation, strength, tag);
    Symbol subject = s_->chooseSubject(row, tag);
    bool ok = true;
    if (!subject && s_->allDummies(row)) {
        // Only dummies remain when required equalities already fix everything named. After a
        // required x = 5, a second x = 5 leaves 0 and is accepted, while x = 7 leaves a difference
        // of 2 and is refused.
        if (!nearZero(row.constant)) ok = false;
        else subject = tag.marker;
    }
    if (ok && !subject) {
        ok = s_->addWithArtificialVariable(row);
    } else if (ok) {
        row.solveFor(subject);
        s_->substitute(subject, row);
        s_->rows[subject] = std::move(row);
    }
    if (!ok) {
        // Take the refused constraint's traces back out: its row, if the artificial pass kept it
        // as basic, and its weight in the objective.
        Stored refused{tag, strength};
        if (tag.marker && s_->rows.count(tag.marker)) {
            s_->removeEffects(refused);
            s_->rows.erase(tag.marker);
        } else if (tag.marker) {
            s_->removeEffects(refused);
            if (Symbol leaving = s_->markerLeavingRow(tag.marker)) {
                s_->pivot(leaving, tag.marker);
                s_->rows.erase(tag.marker);
            }
        }
        s_->optimize(s_->objective);
        return -1;
    }
    s_->optimize(s_->objective);
    int handle = s_->nextHandle++;
    s_->constraints[handle] = Stored{tag, strength};
    return handle;
}

bool Solver::removeConstraint(int handle) {
    auto it = s_->constraints.find(handle);
    if (it == s_->constraints.end()) return false;
    Stored c = it->second;
    s_->constraints.erase(it);
    // The weights come out first, while the error symbols still stand where the objective accounts
    // for them.
    s_->removeEffects(c);
    if (s_->rows.count(c.tag.marker)) {
        s_->rows.erase(c.tag.marker);
    } else if (Symbol leaving = s_->markerLeavingRow(c.tag.marker)) {
        s_->pivot(leaving, c.tag.marker);
        s_->rows.erase(c.tag.marker);
    } else {
        healthy_ = false;
    }
    s_->optimize(s_->objective);
    return true;
}

bool Solver::addEditVariable(Variable v, double priority) {
    if (v < 0 || std::size_t(v) >= s_->variables.size() || s_->edits.count(v)) return false;
    // The cap keeps the equality weighted, which gives it the two error symbols that suggestValue
    // looks for. Until a value is suggested, it pulls the variable towards 0.
    priority = std::min(priority, kRequired - 1);
    int handle = addConstraint(Expression(v), Relation::Equal, Expression(0.0), priority);
    if (handle < 0) return false;
    s_->edits[v] = State::Edit{handle, s_->constraints.at(handle).tag, 0};
    return true;
}

bool Solver::hasEditVariable(Variable v) const { return s_->edits.count(v) > 0; }

void Solver::suggestValue(Variable v, double value) {
    auto it = s_->edits.find(v);
    if (it == s_->edits.end() || !std::isfinite(value)) return;
    auto& info = it->second;
    // Only the change since the last suggestion is applied: going from 300 to 320 shifts constants
    // by 20.
    double delta = value - info.constant;
    info.constant = value;
    auto& rows = s_->rows;
    if (auto r = rows.find(info.tag.marker); r != rows.end()) {
        if (r->second.add(-delta) < 0) s_->infeasible.push_back(info.tag.marker);
    } else if (auto r2 = rows.find(info.tag.other); r2 != rows.end()) {
        if (r2->second.add(delta) < 0) s_->infeasible.push_back(info.tag.other);
    } else {
        // With both errors non-basic, the shift reaches every row that holds the marker, scaled by
        // its coefficient; a row v = 300 + plus - minus moves to 320.
        for (auto& [basic, row] : rows) {
            double c = row.coefficientFor(info.tag.marker);
            if (c != 0 && row.add(delta * c) < 0 && s_->kind(basic) != Kind::External) s_->infeasible.push_back(basic);
        }
    }
    s_->dualOptimize();
}

double Solver::value(Variable v) const {
    if (v < 0 || std::size_t(v) >= s_->variables.size()) return 0;
    auto it = s_->rows.find(s_->variables[std::size_t(v)]);
    // A variable without a row is non-basic and so reads as zero.
    return it == s_->rows.end() ? 0.0 : it->second.constant;
}

}  // namespace plat::layout
