#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cmath>
#include <ctime>
#include <string>
#include <thread>
#include <vector>

#include <unittest/unittest.h>
#include "test/interface_fixtures.h"
#include "test/plan_util.h"
using namespace ZEMO;
using namespace ZEMO::interface;

SUITE(SUITE_ZEMO_TRAJECTORY_TRACKING) {
  double cycle = 0.005;
  // Set by the feeder once its last point is queued; the consumer runs until then.
  std::atomic<bool> finished(false);
  // Set by the feeder when the planner stopped taking samples (read after the join).
  std::atomic<bool> stalled(false);
  RLJntArray joint;
  std::vector<std::vector<double>> data;
  std::vector<std::vector<double>> tmp;
  std::vector<std::vector<double>> command_joints_pos, command_joints_vel, command_joints_acc;
  std::vector<std::vector<double>> tracking_joints_pos, tracking_joints_vel, tracking_joints_acc;
  std::vector<double> t_command;
  std::vector<double> t_tracking;

  void sleepSeconds(double seconds) {
    timespec request;
    request.tv_sec = static_cast<time_t>(seconds);
    request.tv_nsec = static_cast<long>((seconds - static_cast<double>(request.tv_sec)) * 1e9);
    timespec remaining;
    while (nanosleep(&request, &remaining) == -1 && errno == EINTR) request = remaining;
  }

  // Per joint j of each row: positions row[j], velocities row[j + dof], accelerations
  // row[j + 2 dof] (type 1: positions only, 2: and velocities, 3: all three).
  void initInput(unsigned int dof, const std::vector<std::vector<double>>& rows, int type) {
    for (auto* lists : {&command_joints_pos, &command_joints_vel, &command_joints_acc,
                        &tracking_joints_pos, &tracking_joints_vel, &tracking_joints_acc})
      lists->assign(dof, std::vector<double>());
    t_command.clear();
    t_tracking.clear();
    if (type > 0) {
      for (const auto& row : rows) {
        for (unsigned int j = 0; j < dof; ++j) {
          command_joints_pos[j].push_back(row[j]);
          if (type > 1) command_joints_vel[j].push_back(row[j + dof]);
          if (type == 3) command_joints_acc[j].push_back(row[j + 2 * dof]);
        }
      }
    }
    t_command.push_back(0.0);
  }

  // The feeder: keeps less than 15 ms of trajectory queued ahead of the consumer.
  void addPoints(ZEMOIntfacePtr robot, double interval, int type) {
    const std::size_t n = data.size();
    const unsigned int dof = robot->mdlGetRobotDOF();
    const RLJntArray zeros{};
    robot->tpSetInitialState(joint, zeros, zeros, 0);
    robot->tpSetPlannerCapacity(ExecutionTrajectory, 10000);
    robot->tpSetCycleTime(cycle);
    PathPoint point;
    point.type = JOINT;
    point.joint = joint;
    MoveProperty move;
    move.move_mode = POSITION;
    move.maxV.assign(6, 15.0);
    move.maxA.assign(6, 3.0);
    move.maxJ.assign(dof, 0.0);
    move.move_times = {interval};
    if (type > 1) move.tarV.assign(dof, 0.0);
    if (type == 3) move.tarA.assign(dof, 0.0);
    // A planner that never drains below the gate would hold the feeder for ever; after five
    // seconds without progress it gives up and ends the stream.
    const int max_polls = 1250;
    for (std::size_t k = 1; k < n && !stalled; ++k) {
      for (int polls = 0;; ++polls) {
        if (robot->tpGetRemainingDuration() < 0.015) {
          point.id = static_cast<double>(k);
          for (unsigned int j = 0; j < dof; ++j) {
            point.joint[j] = command_joints_pos[j][k];
            if (type > 1) {
              move.tarV[j] = command_joints_vel[j][k];
              move.maxV[j] = std::max(std::fabs(move.tarV[j]), move.maxV[j]);
            }
            if (type == 3) {
              move.tarA[j] = command_joints_acc[j][k];
              move.maxA[j] = std::max(std::fabs(move.tarA[j]), move.maxA[j]);
            }
            move.maxJ[j] = 20 * move.maxA[j];
          }
          robot->tpAddTrackingPoint(point, move, 0.6, 1.0, TRACK);
          t_command.push_back(t_command.back() + interval);
          break;
        }
        if (polls == max_polls) {
          stalled = true;
          break;
        }
        sleepSeconds(0.004);
      }
    }
    robot->tpAddTrackingPoint(point, move, 1.0, 1.0, END);
    finished = true;
  }

  // The consumer: plays the controller on every point the planner has ready.
  void plotTrajectory(const ZEMOIntfacePtr& robot, int type) {
    (void)type;
    const unsigned int dof = robot->mdlGetRobotDOF();
    TrajectoryPoint target;
    double move_time = 0.0;
    const RLPose zeros{};
    // A stream of N samples yields at most N times 20 ms of points; a planner that keeps
    // producing far beyond that would hold the consumer for ever.
    const std::size_t max_points = data.size() * static_cast<std::size_t>(4 * 0.02 / cycle) + 2000;
    bool runaway = false;
    while (!finished && !runaway) {
      RLJntArray position = joint, velocity{}, acceleration{};
      robot->rsUpdateJointPVA(position, velocity, acceleration, false);
      while (true) {
        const int status = robot->tpPopTrajectoryPoint(cycle, target);
        // An error yields no point; retrying at once would spin for as long as it lasts.
        if (status == E_PLN_EXEC_EMPTY || status < 0) break;
        if (t_tracking.size() >= max_points) {
          runaway = true;
          break;
        }
        CoordType space = CoordType::JOINT;
        robot->rsSetRefTraj(space, zeros, target.point.joint.data(), target.qd.data(),
                            target.qdd.data());
        robot->rsCalJointCommand(position, velocity, acceleration, {0.00002, 0.0001});
        for (unsigned int j = 0; j < dof; ++j) {
          tracking_joints_pos[j].push_back(target.point.joint[j]);
          tracking_joints_vel[j].push_back(target.qd[j]);
          tracking_joints_acc[j].push_back(target.qdd[j]);
        }
        move_time += cycle;
        t_tracking.push_back(move_time);
        sleepSeconds(0.001);
      }
      sleepSeconds(0.005);
    }
    CHECK(!runaway);
    CHECK(tracking_joints_pos.size() > 0);
    const std::vector<std::string> tracking_colours = {"r", "y", "g", "c", "b", "m"};
    const std::vector<std::string> command_colours = {"r--", "y--", "g--", "c--", "b--", "m--"};
    plotData(tracking_joints_pos, "q", "time", "joints", "q", tracking_colours);
    plotData(command_joints_pos, "q", "time", "joints", "q", command_colours);
    plotData(tracking_joints_vel, "qd", "time", "joints", "qd", tracking_colours);
    plotData(command_joints_vel, "qd", "time", "joints", "qd", command_colours);
    plotData(tracking_joints_acc, "qdd", "time", "joints", "qdd", tracking_colours);
    plotData(command_joints_acc, "qdd", "time", "joints", "qdd", command_colours);
  }

  // Joins the feeder before the test ends, also when the test body leaves early.
  struct Feeder {
    std::thread thread;
    ~Feeder() {
      if (thread.joinable()) thread.join();
    }
  };

  TEST_FIXTURE(VireRobotInterface, TrajectoryTracking) {
    const std::pair<int, int> test_type = getTestType();
    data.clear();
    tmp.clear();
    const std::string dir = "./test/data/tp/tracking/";
    double interval = 0.0;
    int type = 0;
    // One value per row for all joints alike; ramp.txt also one velocity.
    auto expand = [this](const std::vector<std::vector<double>>& rows, std::size_t values) {
      for (const auto& r : rows) {
        std::vector<double> row;
        for (std::size_t v = 0; v < values && v < r.size(); ++v) row.insert(row.end(), dof, r[v]);
        data.push_back(row);
      }
    };
    switch (test_type.first) {
      case 1:
      case 2:
      case 3: {
        const char* names[] = {"slope.txt", "const_acc.txt", "sin_model.txt"};
        ReadFromFile2D(dir + names[test_type.first - 1], ",", tmp);
        expand(tmp, 1);
        interval = 0.01;
        type = 1;
        break;
      }
      case 4:
      case 5:
        ReadFromFile2D(dir + (test_type.first == 4 ? "yingshi.txt" : "real_pt1.txt"), ",", data);
        interval = 0.01;
        type = 1;
        break;
      case 6:
        ReadFromFile2D(dir + "ramp.txt", ",", tmp);
        expand(tmp, 2);
        interval = 0.02;
        type = 2;
        break;
      case 7:
        ReadFromFile2D(dir + "real_pvt.txt", ",", data);
        interval = 0.01;
        type = 2;
        break;
      case 8:
      case 9:
        ReadFromFile2D(dir + (test_type.first == 8 ? "yingshi_pva.txt" : "pva_data.txt"), ",",
                       data);
        interval = 0.01;
        type = 3;
        break;
      default:
        break;
    }
    // Every row must carry the values its kind reads; a short row is refused, not read past.
    const std::size_t needed = static_cast<std::size_t>(std::max(type, 1)) * dof;
    const bool rows_complete =
        type == 0 || std::all_of(data.begin(), data.end(), [needed](const std::vector<double>& r) {
          return r.size() >= needed;
        });
    CHECK(rows_complete);
    if (!rows_complete) return;
    Setup(getRobotType(test_type.second));
    initInput(dof, data, type);
    // Without a first sample the stream starts at zeros.
    joint = RLJntArray{};
    for (unsigned int j = 0; j < dof && j < joint.size(); ++j)
      if (!command_joints_pos[j].empty()) joint[j] = command_joints_pos[j][0];
    finished = false;
    stalled = false;
    Feeder feeder;
    feeder.thread = std::thread(addPoints, robot, interval, type);
    plotTrajectory(robot, type);
    feeder.thread.join();
    CHECK(!stalled);
    // A stream of samples that the planner turned into no point at all has not been tracked.
    const bool tracked = data.size() < 2 || !t_tracking.empty();
    CHECK(tracked);
  }

  TEST(ALL) {
    // The stream again with every other data set, each a test with its own fixture.
    for (const char* data_type : {"2", "3", "4", "5", "6", "7", "8", "9"}) {
      UnitTest::SetInputPara({data_type});
      TestVireRobotInterfaceTrajectoryTracking tracking;
      tracking.Run();
    }
  }
}

SUITE(SUITE_ZEMO_TARGET_POINT_TRACKING) {
  // Refuses target rows that do not hold a value for every joint.
  bool rowsHoldJoints(const std::vector<std::vector<double>>& rows, unsigned int dof) {
    if (rows.empty()) return false;
    for (const auto& row : rows)
      if (row.size() < dof) return false;
    return true;
  }

  TEST_FIXTURE(VireRobotInterface, JointPositionTracking) {
    const std::pair<int, int> test_type = getTestType();
    const std::vector<double> maxV(6, 15.0), maxA(6, 3.0), maxJ(6, 120.0);
    MoveProperty move = generateMoveProperty(VELOCITY, 0.0, maxV, maxA, maxJ);
    move.tarV.resize(dof);
    move.tarA.resize(dof);
    std::vector<std::vector<double>> rows;
    if (test_type.first == 1) ReadFromFile2D("./test/data/tp/tracking/target_point.txt", ",", rows);
    const bool defined = rowsHoldJoints(rows, dof);
    CHECK(defined);
    if (!defined) return;
    RLJntArray start{};
    for (unsigned int j = 0; j < dof && j < start.size(); ++j) start[j] = rows[0][j];
    Setup(getRobotType(test_type.second));
    initiatePlanner(robot, start, tcp);
    // Only two points buffered: the planner generates them as they are taken.
    robot->tpSetPlannerCapacity(ExecutionTrajectory, 2);
    robot->tpSetCycleTime(0.005);
    JointRows pos, vel, acc;
    TargetPositionTracking(robot, move, 0.005, rows, {}, pos, vel, acc);
  }

  TEST_FIXTURE(VireRobotInterface, CartesianVelocityTracking) {
    const std::pair<int, int> test_type = getTestType();
    const std::vector<double> maxV = {4.0, 4.0, 4.0, 10.0, 10.0, 10.0};
    const std::vector<double> maxA = {1.0, 1.0, 1.0, 2.0, 2.0, 2.0};
    const std::vector<double> maxJ = {32.0, 32.0, 32.0, 80.0, 80.0, 80.0};
    MoveProperty move = generateMoveProperty(VELOCITY, 0.0, maxV, maxA, maxJ);
    move.tarV.resize(dof);
    move.tarA.resize(dof);
    std::vector<std::vector<double>> rows;
    if (test_type.first == 1)
      ReadFromFile2D("./test/data/tp/tracking/target_velocity.txt", ",", rows);
    const RLJntArray q0 = {0.2081087953175231,  -0.5341793394127393, 0.7866737485809077,
                           -0.2499423073810925, 1.570796987162098,   0.2081085817672507};
    Setup(getRobotType(test_type.second));
    initiatePlanner(robot, q0, tcp);
    robot->tpSetPlannerCapacity(ExecutionTrajectory, 2);
    robot->tpSetCycleTime(0.005);
    JointRows pos, vel, acc;
    TargetVelocityTracking(robot, move, 0.005, rows, {}, pos, vel, acc);
  }
}
