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
}
