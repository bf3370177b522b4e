# The test lobby's Rooms 2 room model: its turns, ready check, results,
# winner stays, kept memberships and owner controls, as the program's tests
# rely on them.
import os
import sys
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import rooms2  # noqa: E402


def desc(name, version="v0.1.26"):
    return {"game": "zk2", "name": name, "version": version, "cands": ["127.0.0.1:%d" % (1000 + len(name))],
            "relay": ""}


class RoomTest(unittest.TestCase):
    def setUp(self):
        self.now = 100.0
        self.room = rooms2.Room("KXQ4M7", "QX7KMP", {"room": "night", "rules": {"max": 4}}, self.now)
        self.m = {}
        for n in ("ann", "bob", "cy"):
            self.m[n], back = self.room.enter(desc(n), self.now)
            self.assertFalse(back)

    def st(self, name):
        return self.room.state(self.m[name].mid, self.now)

    def ready(self, name):
        self.assertIsNone(self.room.op(self.m[name].mid, "ready", {}, self.now))

    def seat_two(self):
        self.ready("ann")
        self.ready("bob")

    def test_the_first_ready_player_is_called_and_seated(self):
        s = self.st("ann")
        self.assertTrue(s["ready"]["you"])
        self.assertFalse(self.st("bob")["ready"]["you"])
        self.assertEqual(s["you"]["pos"], 1)
        self.ready("ann")
        self.assertEqual(self.st("ann")["you"]["pos"], 0)
        self.assertTrue(self.st("bob")["ready"]["you"])
        self.ready("bob")
        a, b = self.st("ann"), self.st("bob")
        self.assertEqual(a["table"]["phase"], "CONNECTING")
        self.assertEqual(a["table"]["n"], 1)
        self.assertEqual(a["you"]["seat"]["token"], b["you"]["seat"]["token"])
        self.assertEqual(a["you"]["seat"]["role"], "host")
        self.assertEqual(b["you"]["seat"]["role"], "guest")
        self.assertIn("wkey", a["you"]["seat"])
        self.assertNotIn("wkey", b["you"]["seat"])
        self.assertEqual(a["you"]["seat"]["as"], b["you"]["seat"]["as"])
        self.assertEqual(b["you"]["seat"]["peer"]["cands"], desc("ann")["cands"])
        self.assertEqual(self.st("cy")["you"]["pos"], 1)
        self.assertNotIn("ready", self.st("cy"))  # no free seat: nobody called

    def test_the_winner_stays_and_the_next_ready_player_is_called(self):
        self.seat_two()
        self.room.op(self.m["ann"].mid, "started", {"n": 1}, self.now)
        self.assertEqual(self.room.phase, "PLAYING")
        # The result of another match, or from a watcher, changes nothing.
        self.room.op(self.m["bob"].mid, "result", {"winner": "b", "n": 7}, self.now)
        self.room.op(self.m["cy"].mid, "result", {"winner": "b", "n": 1}, self.now)
        self.assertEqual(self.room.phase, "PLAYING")
        self.room.op(self.m["bob"].mid, "result", {"winner": "a", "n": 1}, self.now)
        self.room.op(self.m["ann"].mid, "result", {"winner": "b", "n": 1}, self.now)  # told once
        a = self.st("ann")
        self.assertEqual(a["table"]["phase"], "READY")
        self.assertEqual(a["table"]["holder"], "a")
        self.assertEqual(a["table"]["streak"], 1)
        self.assertEqual(a["table"]["last"], {"n": 1, "result": "a", "winner": "a"})
        self.assertEqual([e["name"] for e in a["line"]], ["cy", "bob"])
        self.assertEqual(self.st("bob")["you"]["pos"], 2)
        self.assertTrue(self.st("cy")["ready"]["you"])
        self.ready("cy")
        c = self.st("cy")
        self.assertEqual(c["you"]["side"], "b")
        self.assertEqual(c["table"]["n"], 2)
        self.assertEqual(c["you"]["seat"]["peer"]["name"], "ann")
        self.room.op(self.m["cy"].mid, "started", {"n": 2}, self.now)
        self.room.op(self.m["ann"].mid, "result", {"winner": "a", "n": 2}, self.now)
        self.assertEqual(self.room.streak, 2)

    def test_nobody_ready_in_line_the_two_play_on(self):
        self.room.op(self.m["cy"].mid, "away", {}, self.now)
        self.seat_two()
        token = self.room.token
        self.room.op(self.m["ann"].mid, "result", {"winner": "b", "n": 1}, self.now)
        self.assertEqual((self.room.phase, self.room.n, self.room.token), ("PLAYING", 2, token))
        self.assertEqual(self.room.holder, "b")

    def test_a_void_match_is_played_again_by_the_same_two(self):
        self.seat_two()
        token = self.room.token
        self.room.op(self.m["ann"].mid, "result", {"winner": "disconnect", "n": 1}, self.now)
        s = self.st("bob")
        self.assertEqual(s["table"]["last"], {"n": 1, "result": "void", "why": "disconnect"})
        self.assertEqual((s["table"]["phase"], s["table"]["n"]), ("CONNECTING", 2))
        self.assertNotEqual(s["you"]["seat"]["token"], token)
        self.assertEqual(s["you"]["seat"]["peer"]["name"], "ann")

    def test_the_ready_check_runs_out_and_three_misses_remove(self):
        self.now += 16
        self.assertTrue(self.room.tick(self.now))
        self.assertFalse(self.room.members[self.m["ann"].mid].ready)
        self.assertTrue(self.st("bob")["ready"]["you"])
        ann = self.m["ann"]
        for _ in range(2):
            self.room.op(ann.mid, "ready", {}, self.now)
            self.room.check = (ann.mid, self.now)
            self.now += 1
            self.room.tick(self.now)
        self.assertNotIn(ann.mid, self.room.members)
        self.assertEqual(self.room.removed[ann.mid], "ready")

    def test_a_kept_membership_gets_its_seat_back(self):
        self.seat_two()
        ann = self.m["ann"]
        again, back = self.room.enter(desc("ann"), self.now, ann.mid, ann.mkey)
        self.assertTrue(back)
        self.assertIs(again, ann)
        self.assertEqual(self.st("ann")["you"]["pos"], 0)
        # A wrong key is a new member at the line's back; the room holds 4.
        other, back = self.room.enter(desc("ann"), self.now, ann.mid, "0" * 32)
        self.assertFalse(back)
        self.assertIsNot(other, ann)
        self.assertEqual(self.room.line[-1], other.mid)
        self.assertEqual(self.room.enter(desc("eve"), self.now), (None, False))

    def test_leaving_the_table_forfeits_and_the_line_and_watching(self):
        self.seat_two()
        self.room.op(self.m["cy"].mid, "leave_line", {}, self.now)
        self.assertTrue(self.st("cy")["you"]["watcher"])
        self.assertEqual(self.st("cy")["watchers"], 1)
        self.room.leave(self.m["bob"].mid, self.now)
        a = self.st("ann")
        self.assertEqual(a["table"]["last"]["result"], "forfeit")
        self.assertEqual(a["table"]["last"]["winner"], "a")
        self.assertNotIn("seat", a["you"])
        self.room.op(self.m["cy"].mid, "join_line", {}, self.now)
        self.assertTrue(self.st("cy")["ready"]["you"])

    def test_a_forfeit_is_the_winners_win_and_a_leaving_holder_takes_its_streak(self):
        # Nobody else waits: ann and bob play on, ann wins three, then one leaves.
        cases = [
            # (who leaves, the table's holder and streak after)
            ("ann", "b", 1),  # bob, who lost three, wins this one by forfeit: his own first win
            ("bob", "a", 4),  # the holder wins by forfeit: its streak goes on
        ]
        for leaving, holder, streak in cases:
            with self.subTest(leaving=leaving):
                self.setUp()
                self.room.op(self.m["cy"].mid, "away", {}, self.now)
                self.seat_two()
                for n in (1, 2, 3):
                    self.room.op(self.m["bob"].mid, "result", {"winner": "a", "n": n}, self.now)
                self.assertEqual((self.room.holder, self.room.streak), ("a", 3))
                self.room.leave(self.m[leaving].mid, self.now)
                stayed = "bob" if leaving == "ann" else "ann"
                t = self.st(stayed)["table"]
                self.assertEqual(t["last"]["result"], "forfeit")
                self.assertEqual((t["holder"], t["streak"]), (holder, streak))
        # A holder that leaves after a decided match, its opponent gone to the
        # line: the next pair at the table starts with no streak.
        self.setUp()
        self.seat_two()
        self.room.op(self.m["bob"].mid, "result", {"winner": "a", "n": 1}, self.now)
        self.assertEqual((self.room.phase, self.room.streak), ("READY", 1))
        self.room.leave(self.m["ann"].mid, self.now)
        self.ready("cy")
        self.ready("bob")
        t = self.st("cy")["table"]
        self.assertEqual((t["phase"], t["holder"], t["streak"]), ("CONNECTING", "", 0))

    def test_the_owner_alone_changes_the_room(self):
        self.assertFalse(self.room.settings({"owner_key": "0" * 32, "listed": True}))
        self.assertTrue(self.room.settings({"owner_key": self.room.owner_key, "room": "day", "listed": True,
                                            "ready_ms": 5000, "rules": {"side": True, "max": 0}}))
        s = self.st("ann")
        self.assertEqual(s["room"]["name"], "day")
        self.assertTrue(s["room"]["listed"])
        self.assertEqual(s["room"]["ready_ms"], 5000)
        self.assertTrue(s["room"]["rules"]["side"])
        self.assertEqual(s["room"]["rules"]["max"], 0)

    def test_the_seq_grows_with_every_change(self):
        seq = self.st("ann")["seq"]
        self.ready("ann")
        self.assertGreater(self.st("ann")["seq"], seq)


if __name__ == "__main__":
    unittest.main()
