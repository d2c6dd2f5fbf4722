"""Vorn's two windows as a screen reader finds them: the real program on a
private X desktop with its own accessibility bus, its tree read through
at-spi (names, descriptions, roles, relations, the quality box's range and
step, the folder list's entries and key, the focus order), and reached from
the keyboard through `vorn --settings`."""

import os
import sys
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from accessibility_session import Session, wait_until  # noqa: E402

import gi  # noqa: E402

gi.require_version("Atspi", "2.0")
from gi.repository import Atspi  # noqa: E402

Role = Atspi.RoleType if hasattr(Atspi, "RoleType") else Atspi.Role
State = Atspi.StateType
Relation = Atspi.RelationType


def descendants(node):
    for i in range(node.get_child_count()):
        child = node.get_child_at_index(i)
        if child is not None:
            yield child
            yield from descendants(child)


def has(node, state):
    return node.get_state_set().contains(state)


def related(node, kind):
    """The names of the objects node has a relation of kind with."""
    names = []
    for relation in node.get_relation_set():
        if relation.get_relation_type() == kind:
            names += [relation.get_target(i).get_name() for i in range(relation.get_n_targets())]
    return names


def text_of(node):
    return Atspi.Text.get_text(node, 0, Atspi.Text.get_character_count(node))


class Accessibility(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.session = Session(os.environ["VORN_BINARY"])
        for name in ("DISPLAY", "DBUS_SESSION_BUS_ADDRESS", "AT_SPI_BUS_ADDRESS"):
            os.environ[name] = cls.session.env[name]
        cls.desktop = Atspi.get_desktop(0)

    @classmethod
    def tearDownClass(cls):
        cls.session.close()

    def window(self, title, showing=True):
        """The program's top-level window of that title, once it is (or is no longer) showing."""

        def find():
            for i in range(self.desktop.get_child_count()):
                app = self.desktop.get_child_at_index(i)
                if app is None or app.get_name() != "Vorn":
                    continue
                for window in (app.get_child_at_index(j) for j in range(app.get_child_count())):
                    if window is not None and window.get_name() == title and has(window, State.SHOWING):
                        return window
            return None

        return wait_until(find, 60) if showing else wait_until(lambda: find() is None, 60)

    def control(self, window, role, name):
        for node in descendants(window):
            if node.get_role() == role and node.get_name() == name:
                return node
        self.fail(f"no {role.value_nick} named {name!r} in {window.get_name()}")

    def focused(self, window):
        """The innermost focused object (a list's entry rather than the list)."""
        # What this process does not follow through events is read anew.
        window.clear_cache()
        # Down the chain of focused objects: a list's current entry, not the
        # current entry of a drop-down list that is not open.
        node, focused = window, None
        while node is not None:
            node = next((c for c in (node.get_child_at_index(i) for i in range(node.get_child_count()))
                         if c is not None and has(c, State.FOCUSED) and has(c, State.SHOWING)), None)
            focused = node or focused
        return focused

    def wait_for_focus(self, window, role, name):
        node = wait_until(lambda: (lambda f: f if f and f.get_role() == role and f.get_name() == name else None)(
            self.focused(window)), 20)
        focused = self.focused(window)
        self.assertIsNotNone(node, f"focus on {focused.get_name() if focused else None!r}, not {name!r}")

    def expect_named_focusables(self, window):
        unnamed = [n.get_role_name() for n in descendants(window)
                   if has(n, State.FOCUSABLE) and has(n, State.SHOWING) and not n.get_name()]
        self.assertEqual(unnamed, [], "focusable controls without a name")

    def test_the_keyboard_reaches_both_windows_and_a_screen_reader_hears_every_control(self):
        s = self.session
        code, out, err = s.command("--settings")
        self.assertEqual((code, out), (1, ""), "--settings without a running Vorn")
        self.assertEqual(err, "Vorn: no Vorn runs in this session to show its window\n")

        s.start_vorn()
        # The running copy takes requests once its window is made.
        code, _, err = wait_until(lambda: (lambda r: r if r[0] == 0 else None)(s.command("--settings")), 60) or \
            (1, "", "never shown")
        self.assertEqual(code, 0, err)
        main = self.window("Vorn 5.0")
        destination = s.destination

        with self.subTest("Configurar's controls"):
            self.assertEqual(main.get_description(), "Configurar: a pasta e a qualidade das capturas")
            field = self.control(main, Role.TEXT, "Salvar imagens em")
            self.assertEqual(text_of(field), destination, "the field's value is the folder")
            self.assertEqual(field.get_description(), "Pasta onde as capturas são salvas; um clique a troca")
            quality = self.control(main, Role.SPIN_BUTTON, "Qualidade")
            value = Atspi.Value
            self.assertEqual((value.get_current_value(quality), value.get_minimum_value(quality),
                              value.get_maximum_value(quality), value.get_minimum_increment(quality)),
                             (70, 0, 100, 5))
            table = [
                (Role.PUSH_BUTTON, "Escolher a pasta", "Pasta escolhida: " + destination),
                (Role.SPIN_BUTTON, "Qualidade", "Qualidade JPEG das capturas, de 0 a 100, em passos de 5"),
                (Role.PUSH_BUTTON, "Salvar", "Salva a pasta e a qualidade"),
                (Role.PUSH_BUTTON, "Fechar", "Desfaz o que não foi salvo e fecha a janela"),
                (Role.PUSH_BUTTON, "Ajuda", "Abre a ajuda (F1)"),
            ]
            for role, name, description in table:
                self.assertEqual(self.control(main, role, name).get_description(), description, name)
            for label, role in (("Salvar imagens em", Role.TEXT), ("Qualidade", Role.SPIN_BUTTON)):
                self.assertEqual(related(self.control(main, Role.LABEL, label), Relation.LABEL_FOR), [label])
                self.assertEqual(related(self.control(main, role, label), Relation.LABELLED_BY), [label])
            self.expect_named_focusables(main)

        with self.subTest("Configurar's focus order"):
            # The destination field is no tab stop: Tab goes round the others.
            order = [(Role.PUSH_BUTTON, "Escolher a pasta"), (Role.SPIN_BUTTON, "Qualidade"),
                     (Role.PUSH_BUTTON, "Salvar"), (Role.PUSH_BUTTON, "Fechar"), (Role.PUSH_BUTTON, "Ajuda")]
            self.wait_for_focus(main, *order[0])
            for role, name in order[1:] + order[:1]:
                s.xdotool("key", "Tab")
                self.wait_for_focus(main, role, name)

        with self.subTest("--settings brings the hidden window back"):
            s.xdotool("key", "Escape")  # "&Fechar"
            self.assertTrue(self.window("Vorn 5.0", showing=False), "Esc did not hide the window")
            code, _, err = s.command("--settings")
            self.assertEqual(code, 0, err)
            main = self.window("Vorn 5.0")

        # The "..." button, from the keyboard: the window shown again has the
        # keyboard, on the control that had it.
        s.xdotool("key", "space")
        chooser = self.window("Selecione a pasta")
        self.assertIsNotNone(chooser, "the chooser did not open")
        folder = destination.rstrip("/")
        parts = folder.strip("/").split("/")

        with self.subTest("the chooser's controls"):
            table = [
                (Role.TEXT, "Caminho da pasta", "Um caminho digitado leva a lista até a pasta"),
                (Role.LIST, "Pastas", "Alt+Seta para baixo abre a pasta realçada; Enter escolhe a pasta aberta"),
                (Role.PUSH_BUTTON, "OK", "Escolhe a pasta aberta na lista"),
                (Role.PUSH_BUTTON, "Cancelar", "Fecha sem trocar a pasta"),
            ]
            for role, name, description in table:
                self.assertEqual(self.control(chooser, role, name).get_description(), description, name)
            self.assertEqual(text_of(self.control(chooser, Role.TEXT, "Caminho da pasta")), folder)
            drive = next(n for n in descendants(chooser) if n.get_role() == Role.COMBO_BOX)
            # Qt names a drop-down list on Linux by its value and by the label
            # that labels it (later releases by the name it is given).
            self.assertTrue(drive.get_name() == "Unidade" or related(drive, Relation.LABELLED_BY) == ["Unidade"],
                            f"drive box {drive.get_name()!r}, labelled by {related(drive, Relation.LABELLED_BY)}")
            self.assertEqual(drive.get_description(), "Leva a lista à pasta aberta por último nesta unidade")
            self.expect_named_focusables(chooser)

        folders = self.control(chooser, Role.LIST, "Pastas")

        def entries():
            return [(item.get_name(), item.get_description()) for item in descendants(folders)
                    if item.get_role() == Role.LIST_ITEM]

        with self.subTest("the folder list's entries"):
            expected = [(name, f"nível {level}") for level, name in enumerate(["/", *parts, "sub"], 1)]
            self.assertEqual(entries(), expected)
            self.wait_for_focus(chooser, Role.LIST_ITEM, "out")

        with self.subTest("Alt+Down opens the highlighted folder; Enter presses OK"):
            s.xdotool("key", "Down")
            self.wait_for_focus(chooser, Role.LIST_ITEM, "sub")
            s.xdotool("key", "alt+Down")
            path = self.control(chooser, Role.TEXT, "Caminho da pasta")
            self.assertTrue(wait_until(lambda: text_of(path) == folder + "/sub", 20), text_of(path))
            self.assertEqual(entries()[-2:], [("sub", f"nível {len(parts) + 2}"), ("deeper", f"nível {len(parts) + 3}")])
            self.wait_for_focus(chooser, Role.LIST_ITEM, "sub")
            s.xdotool("key", "Return")
            self.assertTrue(self.window("Selecione a pasta", showing=False), "Enter did not close the chooser")
            chosen = folder + "/sub/"
            field = self.control(main, Role.TEXT, "Salvar imagens em")
            self.assertTrue(wait_until(lambda: text_of(field) == chosen, 20), text_of(field))
            button = self.control(main, Role.PUSH_BUTTON, "Escolher a pasta")
            self.assertTrue(wait_until(lambda: button.get_description() == "Pasta escolhida: " + chosen, 20),
                            button.get_description())


if __name__ == "__main__":
    unittest.main(verbosity=2)
