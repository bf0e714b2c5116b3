// The layout engine's solver against systems solved by hand: required equalities, inequalities,
// weighed priorities, an edit variable moved, and unsatisfiable constraints refused with the rest
// kept.
#include <gtest/gtest.h>

#include <cmath>
#include <tuple>

#include "ui/layout/Solver.h"

using namespace plat::layout;

namespace {

// sum(coefficient * x[variable]) relation constant, at a priority.
struct Row {
    // Pairs of variable index and coefficient; {{1, 1}, {0, -1}} means x1 - x0.
    std::vector<std::pair<int, double>> terms;
    Relation relation;
    double constant;
    double priority = kRequired;
    // False marks a row that the solver must refuse because it contradicts the required rows
    // before it, so the order of rows matters.
    bool accepted = true;
};

// One system and its solution. The size of `expected` also decides how many variables are created,
// so each index used in `rows` must be below it.
struct Case {
    const char* name;
    std::vector<Row> rows;
    std::vector<double> expected;
};

constexpr auto EQ = Relation::Equal;
constexpr auto LE = Relation::LessOrEqual;
constexpr auto GE = Relation::GreaterOrEqual;

const std::vector<Case>& cases() {
    // In the first case x0 = 10, x1 - 10 = 5 gives 15, and 2 * x2 - 15 = 1 gives 8. In the
    // squeezed row b ends at 180 and needs 60, so b.left is 120 and a keeps 120 - 20 - 8 = 92 of
    // the 100 it wanted.
    static const std::vector<Case> all{
        {"required equalities chain", {{{{0, 1}}, EQ, 10}, {{{1, 1}, {0, -1}}, EQ, 5}, {{{2, 2}, {1, -1}}, EQ, 1}}, {10, 15, 8}},
        {"an inequality beats a weak wish", {{{{0, 1}}, GE, 10}, {{{0, 1}}, EQ, 0, 250}}, {10}},
        {"the higher priority wins", {{{{0, 1}}, EQ, 100, 750}, {{{0, 1}}, EQ, 50, 250}}, {100}},
        {"a required bound caps both wishes", {{{{0, 1}}, EQ, 100, 750}, {{{0, 1}}, EQ, 50, 250}, {{{0, 1}}, LE, 80}}, {80}},
        // Two views in a 300-point row with 20-point margins and 8 between: a wants 100 wide, b
        // takes the rest. x0 a.left, x1 a.width, x2 b.left, x3 b.width.
        {"two views share a row",
         {{{{0, 1}}, EQ, 20},
          {{{1, 1}}, EQ, 100, 500},
          {{{2, 1}, {0, -1}, {1, -1}}, EQ, 8},
          {{{2, 1}, {3, 1}}, EQ, 280},
          {{{3, 1}}, GE, 50}},
         {20, 100, 128, 152}},
        // The same row squeezed: b's minimum (b.left at most 120) pushes a below its wish.
        {"a minimum squeezes the weaker view",
         {{{{0, 1}}, EQ, 20},
          {{{1, 1}}, EQ, 100, 500},
          {{{2, 1}, {0, -1}, {1, -1}}, EQ, 8},
          {{{2, 1}, {3, 1}}, EQ, 180},
          {{{3, 1}}, GE, 60}},
         {20, 92, 120, 60}},
        // A label 120 wide: hugging (250) and compression resistance (750) in a container that
        // allows 80.
        {"compression resistance yields to a required width",
         {{{{0, 1}}, LE, 120, 250}, {{{0, 1}}, GE, 120, 750}, {{{0, 1}}, LE, 80}},
         {80}},
        {"hugging keeps a label at its size in a wide container",
         {{{{0, 1}}, LE, 120, 250}, {{{0, 1}}, GE, 120, 750}, {{{0, 1}}, LE, 400}, {{{0, 1}}, EQ, 400, 50}},
         {120}},
        {"an unsatisfiable equality is refused, the first stays",
         {{{{0, 1}}, EQ, 10}, {{{0, 1}}, EQ, 20, kRequired, false}, {{{1, 1}, {0, -2}}, EQ, 0}},
         {10, 20}},
        {"an unsatisfiable inequality pair is refused",
         {{{{0, 1}}, GE, 30}, {{{0, 1}}, LE, 20, kRequired, false}, {{{0, 1}}, EQ, 0, 1}},
         {30}},
        {"a proportion (multiplier) holds", {{{{0, 1}}, EQ, 450}, {{{1, 1}, {0, -0.5}}, EQ, -5}}, {450, 220}},
    };
    return all;
}

}  // namespace

TEST(LayoutSolver, SolvesEachSystemAsByHand) {
    for (const auto& c : cases()) {
        SCOPED_TRACE(c.name);
        Solver solver;
        std::vector<Variable> x;
        for (std::size_t i = 0; i < c.expected.size(); ++i) x.push_back(solver.newVariable());
        for (const auto& r : c.rows) {
            Expression lhs;
            for (auto [v, k] : r.terms) lhs.add(x[std::size_t(v)], k);
            // A negative handle means the row was refused. The loop carries on after a refusal, so
            // the later rows and the final values also show that the refused row left nothing
            // behind.
            int handle = solver.addConstraint(lhs, r.relation, Expression(r.constant), r.priority);
            EXPECT_EQ(handle >= 0, r.accepted);
        }
        EXPECT_TRUE(solver.healthy());
        // The results come from floating-point arithmetic, so they are compared within a
        // tolerance, not for equality.
        for (std::size_t i = 0; i < c.expected.size(); ++i) EXPECT_NEAR(solver.value(x[i]), c.expected[i], 1e-6) << "x" << i;
    }
}

TEST(LayoutSolver, AnEditVariableMovesTheSystemAndStopsAtARequiredBound) {
    // A window's width W (edited), its content inset by 20 on each side, at least 300 wide.
    Solver solver;
    Variable w = solver.newVariable(), content = solver.newVariable();
    Expression inset(w);
    // The inset of 20 on both sides takes 40 off the width, so content = w - 40.
    inset.constant = -40;
    ASSERT_GE(solver.addConstraint(Expression(content), Relation::Equal, inset), 0);
    ASSERT_GE(solver.addConstraint(Expression(w), Relation::GreaterOrEqual, Expression(300.0)), 0);
    ASSERT_TRUE(solver.addEditVariable(w, 999));
    // The suggestions run one after another on the same solver. 200 lies below the minimum, so the
    // width stops at 300 and the content at 260; 640 afterwards shows that the system comes free
    // of the bound again.
    for (auto [suggested, width, inner] : std::vector<std::tuple<double, double, double>>{
             {400, 400, 360}, {1000, 1000, 960}, {200, 300, 260}, {640, 640, 600}}) {
        solver.suggestValue(w, suggested);
        EXPECT_NEAR(solver.value(w), width, 1e-6) << suggested;
        EXPECT_NEAR(solver.value(content), inner, 1e-6) << suggested;
    }
    EXPECT_TRUE(solver.healthy());
}

TEST(LayoutSolver, ARemovedConstraintFreesItsVariable) {
    Solver solver;
    Variable x = solver.newVariable();
    int ten = solver.addConstraint(Expression(x), Relation::Equal, Expression(10.0));
    ASSERT_GE(ten, 0);
    // While x = 10 holds, x = 20 contradicts it and is refused. The same constraint has to be
    // accepted once the first is removed, which shows that the removal really frees x.
    EXPECT_LT(solver.addConstraint(Expression(x), Relation::Equal, Expression(20.0)), 0);
    EXPECT_TRUE(solver.removeConstraint(ten));
    EXPECT_GE(solver.addConstraint(Expression(x), Relation::Equal, Expression(20.0)), 0);
    EXPECT_NEAR(solver.value(x), 20, 1e-9);
    // Only the last constraint counts: the refused one was never kept and the removed one is gone.
    EXPECT_EQ(solver.constraintCount(), 1u);
}

TEST(LayoutSolver, NonFiniteInputIsRefusedAndALargeChainEnds) {
    Solver solver;
    Variable x = solver.newVariable();
    EXPECT_LT(solver.addConstraint(Expression(x), Relation::Equal, Expression(std::nan(""))), 0);
    // Under IEEE arithmetic 1.0 / 0.0 is infinity. The same solver is used for the chain below, so
    // these refusals must leave it usable.
    EXPECT_LT(solver.addConstraint(Expression(x), Relation::Equal, Expression(1.0 / 0.0)), 0);
    // 300 views in a row, each 10 wide wished at 500 and at least 2, in 1,000 points.
    std::vector<Variable> left, width;
    for (int i = 0; i < 300; ++i) left.push_back(solver.newVariable()), width.push_back(solver.newVariable());
    solver.addConstraint(Expression(left[0]), Relation::Equal, Expression(0.0));
    for (std::size_t i = 0; i < left.size(); ++i) {
        solver.addConstraint(Expression(width[i]), Relation::Equal, Expression(10.0), 500);
        solver.addConstraint(Expression(width[i]), Relation::GreaterOrEqual, Expression(2.0));
        // Each view starts where the one before it ends, and the first is pinned at 0, so the
        // right end of the last view equals the sum of all widths.
        if (i > 0)
            solver.addConstraint(Expression(left[i]), Relation::Equal, Expression(left[i - 1]).add(width[i - 1], 1));
    }
    // The wishes add up to 300 * 10 = 3000 points and the minimums to 300 * 2 = 600, so a limit of
    // 1000 can be met, but only if the widths give up 2000 between them.
    solver.addConstraint(Expression(left.back()).add(width.back(), 1), Relation::LessOrEqual, Expression(1000.0));
    EXPECT_TRUE(solver.healthy());
    double total = 0;
    for (auto w : width) {
        total += solver.value(w);
        // How the shortage is shared among the views is left open; only the minimum of each and
        // the total are checked.
        EXPECT_GE(solver.value(w), 2 - 1e-6);
    }
    // The wishes for 10 keep pulling the widths up, so the row should fill the whole 1000 points
    // and not settle anywhere below the limit.
    EXPECT_NEAR(total, 1000, 1e-6);
}
