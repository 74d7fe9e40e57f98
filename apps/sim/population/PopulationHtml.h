#pragma once
// The population's report as a page of the sim's HTML report (report.html): the population and
// its graph, the invariants, the players and calls over simulated time, the actions, the calls by
// endpoint with their latency, the faults and what the machine held. Built from report.json's
// object, so the page and the file never disagree.
#include <boost/json/object.hpp>

#include "Report.h"

namespace nectar::sim::population {

report::Report PopulationPage(const boost::json::object& report);

}  // namespace nectar::sim::population
