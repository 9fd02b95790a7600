import QtQuick
import QtTest
import Verbisle.Math

TestCase {
    name: "MathItem"
    when: windowShown

    Component {
        id: formula
        MathItem {}
    }

    function test_sizesItselfToTheFormula() {
        const item = createTemporaryObject(formula, this, {tex: "\\frac{a}{b}", pixelSize: 20})
        verify(item.implicitWidth > 5)
        verify(item.implicitHeight > 20)
        compare(item.error, "")
        verify(item.baselineOffset > 0 && item.baselineOffset < item.implicitHeight)
        const display = createTemporaryObject(formula, this,
                                              {tex: "\\sum_{i=1}^n i", pixelSize: 20, display: true})
        const inline = createTemporaryObject(formula, this, {tex: "\\sum_{i=1}^n i", pixelSize: 20})
        verify(display.implicitHeight > inline.implicitHeight)
    }

    function test_reportsParseErrors() {
        const item = createTemporaryObject(formula, this, {tex: "\\frac{a}{"})
        verify(item.error.length > 0)
        compare(item.implicitWidth, 0)
    }

    function test_tagsGoToTheRightEdgeOfTheLineWidth() {
        const tagged = createTemporaryObject(formula, this,
                                             {tex: "E = mc^2 \\tag{1}", display: true, lineWidth: 500})
        compare(tagged.implicitWidth, 500)
        const plain = createTemporaryObject(formula, this,
                                            {tex: "E = mc^2", display: true, lineWidth: 500})
        verify(plain.implicitWidth < 200)
        const numbered = createTemporaryObject(formula, this, {
            tex: "\\begin{equation} x \\end{equation}", display: true, lineWidth: 500,
            firstNumber: 7})
        compare(numbered.implicitWidth, 500)
    }

    function test_linksAreFoundUnderTheirText() {
        const item = createTemporaryObject(formula, this, {
            tex: "x = \\href{https://example.org}{\\text{source}}", pixelSize: 20})
        compare(item.linkAt(item.implicitWidth - 10, item.baselineOffset - 5),
                "https://example.org")
        compare(item.linkAt(3, item.baselineOffset - 5), "")
    }
}
