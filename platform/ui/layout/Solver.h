#pragma once
// An incremental linear constraint solver (the Cassowary method): equalities and inequalities over
// variables, each required or weighted by a priority, solved by a simplex over an objective of
// weighted errors; edit variables move a value (a window's size) without rebuilding. Deterministic:
// symbols are chosen in the order they were made. A constraint that cannot hold beside the
// required ones is refused (the caller reports it) and every pivot loop is bounded, so a bad system
// never hangs the layout pass.
#include <cstddef>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace plat::layout {

// Priorities as the platform gives them: 1000 is required, lower ones are weighed.
inline constexpr double kRequired = 1000;

// The objective's weight of a priority below required: each 250 points is ten times heavier, so a
// higher priority outweighs several violations of lower ones.
double strengthOf(double priority);

enum class Relation { LessOrEqual, Equal, GreaterOrEqual };

using Variable = int;

struct Term {
    Variable variable;
    double coefficient;
};

// sum(terms) + constant, compared with 0.
struct Expression {
    std::vector<Term> terms;
    double constant = 0;
    Expression() = default;
    Expression(double c) : constant(c) {}
    Expression(Variable v) : terms{{v, 1}} {}
    Expression& add(Variable v, double c) {
        terms.push_back({v, c});
        return *this;
    }
};

class Solver {
public:
    Solver();
    ~Solver();
    Solver(const Solver&) = delete;
    Solver& operator=(const Solver&) = delete;

    Variable newVariable();
    std::size_t variableCount() const;

    // The constraint's handle, or -1 when it cannot hold beside the required constraints already
    // there (required and unsatisfiable); the system is then left as it was.
    int addConstraint(const Expression& lhs, Relation relation, const Expression& rhs, double priority = kRequired);
    bool removeConstraint(int handle);
    std::size_t constraintCount() const;

    // An edit variable (priority below required; 1000 is taken as 999) and its suggested value.
    bool addEditVariable(Variable v, double priority);
    bool hasEditVariable(Variable v) const;
    void suggestValue(Variable v, double value);

    double value(Variable v) const;
    // False once a pivot loop hit its bound or found the objective unbounded (a fault of the
    // system, not of the input); the values are then the last feasible ones.
    bool healthy() const { return healthy_; }

private:
    struct State;
    std::unique_ptr<State> s_;
    bool healthy_ = true;
};

}  // namespace plat::layout
