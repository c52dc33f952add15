// tarn dev: the development loop. It runs a game project folder and reloads
// it on save through a real hot update:
//
//   - the project is packed into its work folder (PROJECT/.tarn-dev: the
//     pack, the development phone, the last version), the release served
//     there by the development server on a free loopback port;
//   - the application is installed on the development phone (kept between
//     runs; --fresh starts from a new one) and the client boots it through
//     the whole start-up to the game, whose screen and log it shows;
//   - each save (a burst of them is one) is packed as the next version,
//     incrementally; the client is then started again on the same phone, so
//     the change arrives as an update does, and the reload says how long it
//     took and what it fetched. A change that cannot be packed is said with
//     its "file:line:" and the running game keeps going.
//
// Exit codes: 1 when it cannot start (no project, no port, no device), 2
// for a command line it cannot use, 130 on Ctrl-C (the phone keeps the
// last version it ran).
#pragma once

namespace CLI {
class App;
}

namespace tarn {

void AddDevCommand(CLI::App& app);

}  // namespace tarn
