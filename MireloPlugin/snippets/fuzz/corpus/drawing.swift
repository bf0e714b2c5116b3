let context = UIGraphicsGetCurrentContext()
let path = UIBezierPath()
path.move(to: CGPoint(x: 1, y: 2))
path.close()
